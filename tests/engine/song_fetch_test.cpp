// Songs that are not regular files: pipes, named FIFOs, devices. Each case
// makes its own FIFO, pipe or sparse file in the harness's folder.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QFile>
#include <chrono>
#include <functional>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Clock = std::chrono::steady_clock;

const Bytes kScale = Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00,
                           0x00, 0x90, 0x3E, 0x64, 0x60, 0x80, 0x3E, 0x00});

class SongFetchTest : public EngineTest {
 protected:
  SongFetchTest() { view.songsToPlay = 1; }
  ~SongFetchTest() override {
    for (int fd : fds_) close(fd);
  }

  QString Fifo() {
    const QString path = dir.filePath(QStringLiteral("fifo%1").arg(++made_));
    EXPECT_EQ(mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    return path;
  }
  // A writer that never blocks, and whose open never waits for a reader.
  int HoldWriter(const QString& fifo) { return Keep(open(QFile::encodeName(fifo).constData(), O_RDWR)); }
  // A pipe holding bytes, its write end closed when close is set: its path.
  QString Pipe(const Bytes& bytes, bool closeWriter = true) {
    int ends[2];
    EXPECT_EQ(pipe(ends), 0);
    Keep(ends[0]);
    EXPECT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    if (closeWriter) {
      close(ends[1]);
    } else {
      Keep(ends[1]);
    }
    return QStringLiteral("/proc/self/fd/%1").arg(ends[0]);
  }
  int Keep(int fd) {
    fds_.push_back(fd);
    return fd;
  }
  static void Put(int fd, const Bytes& bytes, size_t from, size_t to) {
    ASSERT_EQ(write(fd, bytes.data() + from, to - from), static_cast<ssize_t>(to - from));
  }
  // Runs the event loop until done() or two seconds have passed.
  static bool Until(const std::function<bool()>& done) {
    const auto end = Clock::now() + std::chrono::seconds(2);
    while (!done() && Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
    return done();
  }
  static void Spin(std::chrono::milliseconds span) {
    const auto end = Clock::now() + span;
    while (Clock::now() < end) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 10);
  }

 private:
  std::vector<int> fds_;
  int made_ = 0;
};

TEST_F(SongFetchTest, PathsThatAreNotRegularFilesAnswerAtOnce) {
  struct Case {
    const char* name;
    std::function<QString()> path;
    int32_t code;
    qsizetype dataSize;  // SongData after the load; -1: whatever
  };
  Bytes notSong = Cat({Text("RIFF"), Bytes(8000, 0x55)});
  const Case cases[] = {
      {"a FIFO with no writer gives 9 without blocking", [&] { return Fifo(); }, 9, -1},
      {"a pipe is read to its end and plays", [&] { return Pipe(kScale); }, 0, qsizetype(kScale.size())},
      {"a pipe that is not a song is read no further than its tag",
       [&] { return Pipe(notSong, false); }, 3, 4},
      {"an empty pipe with its writer gone gives 9", [&] { return Pipe({}); }, 9, -1},
      {"a folder gives 9", [&] { return dir.path(); }, 9, -1},
      {"a sparse file of 2 GiB - 1 that is not a song costs four bytes",
       [&] {
         const QString path = dir.filePath(QStringLiteral("sparse.mid"));
         QFile file(path);
         EXPECT_TRUE(file.open(QIODevice::WriteOnly) && file.resize(INT32_MAX));
         return path;
       },
       3, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    view.results.clear();
    const QString path = c.path();
    EXPECT_EQ(PlayList({path}), c.code);
    ASSERT_EQ(view.results.size(), 1u);  // reported at once, not after a read that waits
    EXPECT_EQ(view.results.back().second, c.code);
    if (c.dataSize >= 0) {
      EXPECT_EQ(State().SongData.size(), c.dataSize);
    }
    Stop();
  }
}

TEST_F(SongFetchTest, SlowWriterIsReadAsItWritesThenTheSongStarts) {
  const QString fifo = Fifo();
  const int writer = HoldWriter(fifo);
  EXPECT_EQ(PlayList({fifo}), 0);
  EXPECT_TRUE(view.results.empty());  // nothing to report until the writer is done
  EXPECT_EQ(State().hStream, 0u);
  Put(writer, kScale, 0, 3);  // not yet the whole tag
  Spin(std::chrono::milliseconds(50));
  Put(writer, kScale, 3, kScale.size() / 2);
  Spin(std::chrono::milliseconds(50));
  EXPECT_TRUE(view.results.empty());
  Put(writer, kScale, kScale.size() / 2, kScale.size());
  close(writer);
  ASSERT_TRUE(Until([&] { return !view.results.empty(); }));
  EXPECT_EQ(view.results.back(), std::make_pair(fifo, 0));
  EXPECT_EQ(player.Song().lengthMicros, 1000000);  // read from the bytes the stream gave
  ASSERT_TRUE(RunToIdle());
  const std::vector<std::string> streamed = Sent();

  logs[0]->clear();
  ResetView();
  ASSERT_EQ(Play(kScale), 0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_EQ(streamed, Sent());
}

TEST_F(SongFetchTest, StopWhileTheWriterWritesPlaysNothing) {
  const QString fifo = Fifo();
  const int writer = HoldWriter(fifo);
  EXPECT_EQ(PlayList({fifo}), 0);
  player.StopPlay();
  Put(writer, kScale, 0, kScale.size());
  close(writer);
  Spin(std::chrono::milliseconds(100));
  EXPECT_TRUE(view.results.empty());
  EXPECT_EQ(State().hStream, 0u);
  EXPECT_EQ(Messages(), 0u);
}

}  // namespace
}  // namespace enginetest
