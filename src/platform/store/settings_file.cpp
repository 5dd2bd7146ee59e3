#include "platform/store/settings_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <cerrno>
#include <cstring>

namespace SettingsStore {

namespace {

// Far more than the program's few keys; a larger file is no settings file.
constexpr off_t kMaxBytes = 1 << 20;

QString SystemError() { return QString::fromLocal8Bit(std::strerror(errno)); }

QString NotRegular() { return QStringLiteral("it is not a regular file"); }

// Reads the open file to its end, at most kMaxBytes + 1 bytes.
bool ReadAll(int fd, QByteArray& bytes) {
  char chunk[16384];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return false;
    if (got == 0) return true;
    bytes.append(chunk, got);
    if (bytes.size() > kMaxBytes) return true;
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
  else if (file.bytes.size() > kMaxBytes)
    file.refusal = QStringLiteral("it is larger than 1 MiB");
  else
    file.state = LoadedFile::State::Read;
  close(fd);
  if (file.state == LoadedFile::State::Refused) file.bytes.clear();
  return file;
}

QString SaveFile(const QString& path, const QByteArray& bytes, const QByteArray* backup) {
  QString error;
  const QString target = SaveTarget(path, error);
  if (!error.isEmpty()) return error;
  struct stat info {};
  if (stat(QFile::encodeName(target).constData(), &info) == 0) {
    if (!S_ISREG(info.st_mode)) return NotRegular();
  } else if (errno != ENOENT) {
    return SystemError();
  } else if (!QDir().mkpath(QFileInfo(target).path())) {
    return QStringLiteral("its folder cannot be made");
  }
  if (backup) {
    error = SaveFile(path + QStringLiteral(".bak"), *backup);
    if (!error.isEmpty()) return QStringLiteral("the previous file cannot be kept: ") + error;
  }
  QSaveFile file(target);
  if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size() || !file.commit())
    return file.errorString();
  return {};
}

}  // namespace SettingsStore
