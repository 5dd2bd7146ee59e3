#include "platform/store/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <cerrno>
#include <cstring>

namespace SettingsStore {

namespace {

QString SystemError(int code = errno) { return QString::fromLocal8Bit(std::strerror(code)); }

QString NotRegular() { return QStringLiteral("it is not a regular file"); }

// Reads the open file to its end, at most kMaxFileBytes + 1 bytes.
bool ReadAll(int fd, QByteArray& bytes) {
  char chunk[16384];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, got);
    if (bytes.size() > kMaxFileBytes) return true;
  }
}

// The file that a save replaces: path itself, or the end of its symbolic links.
QString SaveTarget(const QString& path, QString& error) {
  const QFileInfo info(path);
  if (!info.isSymLink()) return path;
  const QString target = info.canonicalFilePath();
  if (target.isEmpty()) error = QStringLiteral("it is a symbolic link to no file");
  return target;
}

// A new file beside target, with a name no other file has; -1 when none can be made.
int MakeTemporary(const QString& target, mode_t mode, const SaveCalls& calls, QByteArray& name) {
  for (int tries = 0; tries < 100; ++tries) {
    name = QFile::encodeName(target) + '.' +
           QByteArray::number(QRandomGenerator::global()->generate(), 36);
    const int fd = calls.open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd >= 0 || errno != EEXIST) return fd;
  }
  return -1;
}

bool WriteAll(int fd, const QByteArray& bytes, const SaveCalls& calls) {
  for (qsizetype done = 0; done < bytes.size();) {
    const ssize_t wrote =
        calls.write(fd, bytes.constData() + done, static_cast<size_t>(bytes.size() - done));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      if (wrote == 0) errno = ENOSPC;
      return false;
    }
    done += wrote;
  }
  return true;
}

// Once the rename is done the file is in place; the folder is flushed so that
// a crash soon after does not bring the old one back, and a folder that cannot
// be flushed changes nothing.
void FlushFolder(const QString& target) {
  const int fd = open(QFile::encodeName(QFileInfo(target).path()).constData(),
                      O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  close(fd);
}

// Every step is checked, the close too (a network file system tells a full
// disk only there): the temporary file replaces target only when all its
// bytes are written.
QString WriteAndReplace(const QString& target, const QByteArray& bytes, mode_t mode,
                        const SaveCalls& calls) {
  QByteArray temporary;
  const int fd = MakeTemporary(target, mode, calls, temporary);
  if (fd < 0) return SystemError();
  int failure = 0;
  if (!WriteAll(fd, bytes, calls) || calls.fsync(fd) != 0) failure = errno;
  if (calls.close(fd) != 0 && failure == 0) failure = errno;
  if (failure == 0 && calls.rename(temporary.constData(), QFile::encodeName(target).constData()) != 0)
    failure = errno;
  if (failure != 0) {
    unlink(temporary.constData());
    return SystemError(failure);
  }
  FlushFolder(target);
  return {};
}

}  // namespace

LoadedFile LoadFile(const QString& path) {
  LoadedFile file;
  const QByteArray name = QFile::encodeName(path);
  struct stat info {};
  if (stat(name.constData(), &info) != 0) {
    if (errno != ENOENT) file = {LoadedFile::State::Refused, {}, SystemError()};
    return file;
  }
  file.state = LoadedFile::State::Refused;
  if (!S_ISREG(info.st_mode)) {
    file.refusal = NotRegular();
    return file;
  }
  // Without blocking: what is opened may no longer be what stat saw.
  const int fd = open(name.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    file.refusal = SystemError();
    return file;
  }
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
    file.refusal = NotRegular();
  else if (!ReadAll(fd, file.bytes))
    file.refusal = SystemError();
  else if (file.bytes.size() > kMaxFileBytes)
    file.refusal = QStringLiteral("it is larger than 1 MiB");
  else
    file.state = LoadedFile::State::Read;
  close(fd);
  if (file.state == LoadedFile::State::Refused) file.bytes.clear();
  return file;
}

const SaveCalls& SystemCalls() {
  static const SaveCalls calls{
      [](const char* path, int flags, mode_t mode) { return ::open(path, flags, mode); }, ::write,
      ::fsync, ::close, ::rename};
  return calls;
}

QString SaveFile(const QString& path, const QByteArray& bytes, const SaveCalls& calls) {
  QString error;
  const QString target = SaveTarget(path, error);
  if (!error.isEmpty()) return error;
  struct stat info {};
  mode_t mode = 0666;  // a new file: as the umask leaves it
  if (stat(QFile::encodeName(target).constData(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return NotRegular();
    mode = info.st_mode & 07777;
  } else if (errno != ENOENT) {
    return SystemError();
  } else if (!QDir().mkpath(QFileInfo(target).path())) {
    return QStringLiteral("its folder cannot be made");
  }
  return WriteAndReplace(target, bytes, mode, calls);
}

}  // namespace SettingsStore
