// The event-log device: records every message a stream sends with its time,
// for tests (an in-memory log) and for the dump mode (a sink that prints).
//
// Threads: send() and flush() run on the stream's scheduler thread (on the
// engine's thread on the synchronous clock and for a stop's note-offs). The
// in-memory log may be read from any thread. A sink, and a log's lines, run
// on the sending thread and must cope with two streams sending at once if
// the log is shared between them; each device formats its lines apart.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "sound/stream/output_device.h"
#include "sound/stream/stream_clock.h"

namespace midi {

struct LoggedMessage {
  StreamNanos time = 0;  // when it was sent: the due time on the virtual clock
  StreamNanos due = 0;   // its place on the timeline
  std::vector<uint8_t> bytes;
};

// A stream's comment, after the messages logged ahead of it.
struct LoggedComment {
  size_t after = 0;  // how many messages came before it
  std::string text;
};

class EventLog {
 public:
  using Sink = std::function<void(StreamNanos time, const uint8_t* bytes, size_t size)>;
  using Flush = std::function<void()>;
  // Whole dump lines (AppendLogLine's), size bytes of them at text.
  using Lines = std::function<void(const char* text, size_t size)>;

  EventLog() = default;  // keeps the messages
  // Hands each message to sink, keeps nothing; flush, if given, follows each
  // run of messages sent together.
  explicit EventLog(Sink sink, Flush flush = {});
  // Each device formats the lines of what it sends and hands them to lines
  // in blocks, the last block of each run of messages sent together before
  // that run's flush; keeps nothing.
  static std::shared_ptr<EventLog> WritingLines(Lines lines, Flush flush = {});

  bool writesLines() const { return static_cast<bool>(lines_); }
  void record(StreamNanos time, StreamNanos due, const uint8_t* bytes, size_t size);
  // Kept only by a log that keeps the messages.
  void note(const char* text, size_t size);
  void writeLines(const char* text, size_t size) { lines_(text, size); }
  void flush();
  std::vector<LoggedMessage> messages() const;
  std::vector<LoggedComment> comments() const;
  void clear();

 private:
  const Sink sink_;
  const Flush flush_;
  Lines lines_;
  mutable std::mutex mutex_;
  std::vector<LoggedMessage> messages_;
  std::vector<LoggedComment> comments_;
};

class EventLogDevice final : public OutputDevice, public ClockedDevice {
 public:
  explicit EventLogDevice(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}

  bool open(std::string& error) override;
  void send(StreamNanos due, const uint8_t* bytes, size_t size) override;
  // A log of lines gets it as a line of its own: "# " and the text.
  void comment(StreamNanos due, const char* text, size_t size) override;
  void flush() override;
  void close() override { writeLines(); }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  void writeLines();
  // Room for size more characters of lines.
  char* lineRoom(size_t size);

  const std::shared_ptr<EventLog> log_;
  const StreamClock* clock_ = nullptr;  // borrowed from the stream; without one, time = due
  std::vector<char> lines_;  // formatted lines not yet handed over, for a log of lines
  size_t linesUsed_ = 0;
  // The last line's time, in microseconds and as text: messages come many at a time.
  int64_t lineMicros_ = -1;
  char micros_[20] = {};
  size_t microsSize_ = 0;
};

constexpr const char* kEventLogName = "Event Log";
constexpr const char* kEventLogMapperName = "Event Log Mapper";

// One event-log device writing into log, also behind the mapper. It stands
// in for the built-in synthesizer (the dump's messages are what that is
// sent), so it counts as reset for each stream.
DeviceTable EventLogTable(std::shared_ptr<EventLog> log);

// The table the service starts with: the event-log device, discarding what
// it is sent, until the program installs its own table.
DeviceTable DefaultDeviceTable();

// Appends one dump line: the time in whole microseconds, then each byte as
// two upper-case hex digits, separated by single spaces, then a newline.
void AppendLogLine(std::string& out, StreamNanos time, const uint8_t* bytes, size_t size);

// The most characters the line of a message of size bytes takes.
constexpr size_t LogLineRoom(size_t size) { return 20 + 3 * size + 1; }
// Writes that line at `at`, which has LogLineRoom(size) characters of room;
// returns its end.
char* FormatLogLine(char* at, StreamNanos time, const uint8_t* bytes, size_t size);
// The same behind a time already written: the bytes and the newline.
char* FormatLogBytes(char* at, const uint8_t* bytes, size_t size);

}  // namespace midi
