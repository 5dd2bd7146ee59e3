// --dump: every message the device is sent, one line each, on standard output.
//
// Threads: comments come from the main thread, message lines on the real
// clock from the stream's scheduler thread (else from the main thread too);
// one lock keeps whole lines together.
#include <QCoreApplication>
#include <QMetaObject>
#include <mutex>
#include <string>
#include <utility>

#include "app/console.h"
#include "app/headless.h"
#include "app/modes.h"
#include "sound/stream/event_log_device.h"

namespace App {
namespace {

class DumpWriter {
 public:
  // asSent: the lines of each run of messages sent together go out at its
  // end (on the real clock, so that a reader sees them when they are sent),
  // else in large blocks, but for the first run's, which a reader waiting for
  // the song's start gets at once.
  explicit DumpWriter(bool asSent) : asSent_(asSent) {}

  // A block goes out before it outgrows what a pipe holds, so that one write
  // does not wait half-way for the reader.
  void lines(const char* text, size_t size) {
    std::lock_guard lock(mutex_);
    if (pending_.size() + size > kFlushAt) flushLocked();
    pending_.append(text, size);
  }
  void sent() {
    std::lock_guard lock(mutex_);
    if (asSent_ || !std::exchange(anySent_, true)) flushLocked();
  }
  // A file name may hold a newline: escaped, the comment stays one line.
  void comment(const QString& text) {
    std::lock_guard lock(mutex_);
    pending_ += "# ";
    pending_ += Printable(text).toStdString();
    pending_ += '\n';
    if (asSent_) flushLocked();
  }
  // Writes what is left; the errno of the first failed write, 0 when none failed.
  int finish() {
    std::lock_guard lock(mutex_);
    flushLocked();
    return error_;
  }

 private:
  static constexpr size_t kFlushAt = 1 << 16;

  // After a failed write nothing more is written, and the run stops.
  void flushLocked() {
    if (error_ == 0 && !pending_.empty() && (error_ = WriteStdout(pending_)) != 0) {
      QMetaObject::invokeMethod(QCoreApplication::instance(), &RequestStop, Qt::QueuedConnection);
    }
    pending_.clear();
  }

  const bool asSent_;
  bool anySent_ = false;
  std::mutex mutex_;
  std::string pending_;
  int error_ = 0;
};

}  // namespace

int RunDump(const CommandLine& line, const Shell::StopSignals& stop) {
  DumpWriter writer(line.realtime);
  auto log = midi::EventLog::WritingLines(
      [&writer](const char* text, size_t size) { writer.lines(text, size); },
      [&writer] { writer.sent(); });
  midi::DeviceTable table = midi::EventLogTable(log);
  // With a reset the dump shows what a MIDI port is sent, which keeps its
  // state from stream to stream.
  if (line.play.reset != Mdl_Midi::SynthReset::None) table.devices.front().resetsPerStream = false;
  midi::SetDeviceTable(std::move(table));
  const int status =
      RunPlaylist(line.play, 1, line.realtime ? midi::ClockMode::Real : midi::ClockMode::Synchronous,
                  stop, [&writer](const QString& caption) { writer.comment(caption); })
          .status;
  const int error = writer.finish();
  return error == 0 ? status : OutputFailed(error);
}

}  // namespace App
