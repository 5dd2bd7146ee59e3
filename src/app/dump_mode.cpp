// --dump: every message the device is sent, one line each, on standard output.
//
// Threads: message lines come from the stream's scheduler thread, comments
// from the main thread; one lock keeps whole lines together. A thread of its
// own writes the lines out, so that a reader slow to empty the pipe does not
// make the scheduler late.
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>

#include "app/headless.h"
#include "app/modes.h"
#include "platform/midi/event_log_device.h"

namespace App {
namespace {

class DumpWriter {
 public:
  DumpWriter() : thread_([this] { writeLoop(); }) {}
  ~DumpWriter() {
    flush();
    {
      std::lock_guard lock(mutex_);
      quit_ = true;
    }
    work_.notify_one();
    thread_.join();
  }
  DumpWriter(const DumpWriter&) = delete;
  DumpWriter& operator=(const DumpWriter&) = delete;

  void message(midi::StreamNanos time, const uint8_t* bytes, size_t size) {
    Lock lock(mutex_);
    midi::AppendLogLine(pending_, time, bytes, size);
    if (pending_.size() >= kChunk) handOver(lock);
  }
  void comment(const QString& text) {
    std::lock_guard lock(mutex_);
    pending_ += "# ";
    pending_ += text.toStdString();
    pending_ += '\n';
  }
  // Returns once everything so far is written.
  void flush() {
    Lock lock(mutex_);
    waitIdle(lock);
    handOver(lock);
    waitIdle(lock);
  }

 private:
  using Lock = std::unique_lock<std::mutex>;
  static constexpr size_t kChunk = 1 << 16;
  // How far the lines may run ahead of the output before their maker waits.
  static constexpr size_t kBacklog = 1 << 23;

  // Gives the pending lines to the writing thread; while it is still busy
  // with the ones before, they wait for it unless they have piled up.
  void handOver(Lock& lock) {
    if (writing_) {
      if (pending_.size() < kBacklog) return;
      waitIdle(lock);
    }
    if (pending_.empty()) return;
    out_.swap(pending_);
    writing_ = true;
    work_.notify_one();
  }
  void waitIdle(Lock& lock) {
    idle_.wait(lock, [this] { return !writing_; });
  }
  void writeLoop() {
    Lock lock(mutex_);
    for (;;) {
      work_.wait(lock, [this] { return writing_ || quit_; });
      if (!writing_) return;
      lock.unlock();
      std::fwrite(out_.data(), 1, out_.size(), stdout);
      std::fflush(stdout);
      lock.lock();
      out_.clear();
      writing_ = false;
      idle_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable work_;
  std::condition_variable idle_;
  std::string pending_;
  std::string out_;       // being written; touched by the writing thread alone while writing_
  bool writing_ = false;
  bool quit_ = false;
  std::thread thread_;    // last: it starts once the rest is made
};

}  // namespace

int RunDump(const QStringList& args) {
  QStringList rest = args;
  const bool realtime = rest.removeAll(QStringLiteral("--realtime")) > 0;
  const auto opts = ParsePlayOptions(rest, {});
  if (!opts) return Usage();

  DumpWriter writer;
  auto log = std::make_shared<midi::EventLog>(
      [&writer](midi::StreamNanos time, const uint8_t* bytes, size_t size) {
        writer.message(time, bytes, size);
      });
  midi::SetDeviceTable(midi::EventLogTable(log));
  const int status =
      RunPlaylist(*opts, 1, realtime ? midi::ClockMode::Real : midi::ClockMode::Virtual,
                  [&writer](const QString& caption) { writer.comment(caption); });
  writer.flush();
  return status;
}

}  // namespace App
