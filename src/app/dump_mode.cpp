// --dump: every message the device is sent, one line each, on standard output.
//
// Threads: message lines come from the stream's scheduler thread, comments
// from the main thread; one lock keeps whole lines together.
#include <cstdio>
#include <mutex>
#include <string>

#include "app/headless.h"
#include "app/modes.h"
#include "platform/midi/event_log_device.h"

namespace App {
namespace {

class DumpWriter {
 public:
  ~DumpWriter() { flush(); }

  void message(midi::StreamNanos time, const uint8_t* bytes, size_t size) {
    std::lock_guard lock(mutex_);
    midi::AppendLogLine(pending_, time, bytes, size);
    if (pending_.size() >= kFlushAt) flushLocked();
  }
  void comment(const QString& text) {
    std::lock_guard lock(mutex_);
    pending_ += "# ";
    pending_ += text.toStdString();
    pending_ += '\n';
  }
  void flush() {
    std::lock_guard lock(mutex_);
    flushLocked();
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;
  void flushLocked() {
    std::fwrite(pending_.data(), 1, pending_.size(), stdout);
    std::fflush(stdout);
    pending_.clear();
  }

  std::mutex mutex_;
  std::string pending_;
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
