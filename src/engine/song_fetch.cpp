#include "engine/song_fetch.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QFile>
#include <QSocketNotifier>
#include <cerrno>
#include <algorithm>
#include <cstdint>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {
namespace {

constexpr qsizetype kTagSize = 4;
constexpr qsizetype kChunk = 64 * 1024;
// A device that always has data is read a slice per turn of the event loop.
constexpr int kChunksPerTurn = 16;

bool IsTag(const QByteArray& data) { return data == QByteArrayLiteral("MThd"); }

// Never blocks, also on a FIFO with no writer.
int OpenWithoutBlocking(const QString& path) {
  return open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

// One read appended to data, at most `most` bytes: its count, 0 at the end,
// -1 with errno set.
ssize_t ReadInto(int fd, QByteArray& data, qsizetype most) {
  const qsizetype had = data.size();
  data.resize(had + most);
  ssize_t n;
  do {
    n = read(fd, data.data() + had, static_cast<size_t>(most));
  } while (n < 0 && errno == EINTR);
  data.resize(had + (n > 0 ? n : 0));
  return n;
}

// Reads until data holds `total` bytes or the file ends sooner.
void ReadUpTo(int fd, QByteArray& data, qsizetype total) {
  while (data.size() < total && ReadInto(fd, data, std::min(total - data.size(), kChunk * 16)) > 0) {}
}

struct FdCloser {
  int fd;
  ~FdCloser() { close(fd); }
};

}  // namespace

bool IsStreamPath(const QString& path) {
  struct stat info {};
  return stat(QFile::encodeName(path).constData(), &info) == 0 && !S_ISREG(info.st_mode) &&
         !S_ISDIR(info.st_mode);
}

bool ReadSongFile(const QString& path, QByteArray& data) {
  const int fd = OpenWithoutBlocking(path);
  if (fd < 0) return false;
  const FdCloser closer{fd};
  struct stat info {};
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  data.clear();
  ReadUpTo(fd, data, kTagSize);
  if (!IsTag(data)) return true;  // the header's check tells what it is from these bytes
  if (info.st_size > INT32_MAX) throw ReadFault{};
  // The size the file reports: one that grows while it is read is cut there.
  ReadUpTo(fd, data, static_cast<qsizetype>(info.st_size));
  return true;
}

SongFetch::SongFetch(const QString& path, std::function<void()> done)
    : fd_(OpenWithoutBlocking(path)), done_(std::move(done)) {
  struct stat info {};
  if (fd_ < 0 || fstat(fd_, &info) != 0 || S_ISDIR(info.st_mode)) {
    outcome_ = Outcome::Unopened;
  } else if (!Pump(true)) {
    notifier_ = std::make_unique<QSocketNotifier>(fd_, QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [this] { OnReadable(); });
    return;
  }
  Close();
}

SongFetch::~SongFetch() { Close(); }

void SongFetch::Close() {
  notifier_.reset();
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
}

// Reads what the writer has delivered; true once the read is over.
bool SongFetch::Pump(bool atOpen) {
  for (int turn = 0; turn < kChunksPerTurn; ++turn) {
    // One byte past the largest song tells a stream that is too long.
    const qsizetype most = data_.size() < kTagSize
                               ? kTagSize - data_.size()
                               : std::min<qsizetype>(kChunk, qsizetype{INT32_MAX} + 1 - data_.size());
    const ssize_t n = ReadInto(fd_, data_, most);
    if (n < 0 && errno == EAGAIN) return false;
    if (n == 0 && atOpen && data_.isEmpty()) outcome_ = Outcome::Unopened;  // no writer
    if (n < 0 && data_.isEmpty()) outcome_ = Outcome::Unopened;
    if (n <= 0) return true;  // the end, or an error that keeps what came before it
    if (data_.size() == kTagSize && !IsTag(data_)) return true;  // not a song: no further
    if (data_.size() > INT32_MAX) {
      outcome_ = Outcome::TooLong;
      data_ = QByteArray();
      return true;
    }
  }
  return false;
}

void SongFetch::OnReadable() {
  if (!Pump(false)) return;
  // The notifier is inside its own signal: it goes once control is back in the loop.
  notifier_->setEnabled(false);
  notifier_.release()->deleteLater();
  Close();
  // The last thing done here: done may destroy this fetch.
  const std::function<void()> done = std::move(done_);
  if (done) done();
}

bool SongFetch::TakeSong(QByteArray& data) {
  if (outcome_ == Outcome::TooLong) throw ReadFault{};
  if (outcome_ == Outcome::Unopened) return false;
  data = std::move(data_);
  data_ = QByteArray();
  return true;
}

}  // namespace Mdl_Midi
