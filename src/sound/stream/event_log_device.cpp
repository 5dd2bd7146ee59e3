// Threads: send() on the sending stream's thread; the in-memory log is
// locked, the sink is called as it is.
#include "sound/stream/event_log_device.h"

#include <algorithm>
#include <charconv>
#include <cstring>

namespace midi {

namespace {

// Enough for a few hundred short lines: a block is handed over when full.
constexpr size_t kLinesBlock = 1 << 14;

}  // namespace

EventLog::EventLog(Sink sink, Flush flush) : sink_(std::move(sink)), flush_(std::move(flush)) {}

// The sink stays empty and lines_ is set before the log is shared; from then on writesLines() is
// true, and devices format their own lines instead of calling record().
std::shared_ptr<EventLog> EventLog::WritingLines(Lines lines, Flush flush) {
  auto log = std::make_shared<EventLog>(Sink(), std::move(flush));
  log->lines_ = std::move(lines);
  return log;
}

void EventLog::record(StreamNanos time, StreamNanos due, const uint8_t* bytes, size_t size) {
  // A sink is called without the lock and is not given due; nothing is stored then.
  if (sink_) {
    sink_(time, bytes, size);
    return;
  }
  std::lock_guard lock(mutex_);
  messages_.push_back({time, due, std::vector<uint8_t>(bytes, bytes + size)});
}

void EventLog::note(const char* text, size_t size) {
  if (sink_) return;
  std::lock_guard lock(mutex_);
  // The count of messages so far fixes the comment's place: noted after three messages, it gets
  // after = 3.
  comments_.push_back({messages_.size(), std::string(text, size)});
}

void EventLog::flush() {
  if (flush_) flush_();
}

std::vector<LoggedMessage> EventLog::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

std::vector<LoggedComment> EventLog::comments() const {
  std::lock_guard lock(mutex_);
  return comments_;
}

void EventLog::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
  comments_.clear();
}

bool EventLogDevice::open(std::string& error) {
  // A null log is refused here because send(), comment() and flush() use log_ unchecked.
  if (log_) return true;
  error = "no event log to write into";
  return false;
}

void EventLogDevice::send(StreamNanos due, const uint8_t* bytes, size_t size) {
  const StreamNanos time = clock_ ? clock_->now() : due;
  if (!log_->writesLines()) {
    log_->record(time, due, bytes, size);
    return;
  }
  char* at = lineRoom(LogLineRoom(size));
  // The time's digits are reused while the microsecond stays the same: 1234567 ns and 1234900 ns
  // both print 1234. Starting lineMicros_ at -1 makes a first time of 0 get formatted too.
  if (time / 1000 != lineMicros_) {
    lineMicros_ = time / 1000;
    microsSize_ = static_cast<size_t>(std::to_chars(micros_, micros_ + sizeof micros_, lineMicros_).ptr - micros_);
  }
  std::memcpy(at, micros_, microsSize_);
  linesUsed_ = static_cast<size_t>(FormatLogBytes(at + microsSize_, bytes, size) - lines_.data());
}

void EventLogDevice::comment(StreamNanos, const char* text, size_t size) {
  if (!log_->writesLines()) {
    log_->note(text, size);
    return;
  }
  // The 3 extra characters are "# " and the newline.
  char* at = lineRoom(size + 3);
  std::memcpy(at, "# ", 2);
  std::memcpy(at + 2, text, size);
  at[size + 2] = '\n';
  linesUsed_ += size + 3;
}

char* EventLogDevice::lineRoom(size_t size) {
  // Held lines are handed over before the buffer grows or is reused from its start. With 16380 of
  // 16384 characters used, a three-byte message needs 30, so the block goes out first. The pointer
  // returned holds only until the next call, since resizing may move the buffer.
  if (lines_.size() - linesUsed_ < size) {
    writeLines();
    if (lines_.size() < size) lines_.resize(std::max(size, kLinesBlock));
  }
  return lines_.data() + linesUsed_;
}

void EventLogDevice::flush() {
  // The device's last block must reach the log before the log's own flush runs.
  writeLines();
  log_->flush();
}

void EventLogDevice::writeLines() {
  // In a log without lines linesUsed_ stays 0, so its empty lines_ function is not called.
  if (linesUsed_ > 0) log_->writeLines(lines_.data(), linesUsed_);
  linesUsed_ = 0;
}

DeviceTable EventLogTable(std::shared_ptr<EventLog> log) {
  DeviceTable table;
  table.mapperName = kEventLogMapperName;
  table.devices.push_back(
      {kEventLogName, [log] { return std::make_unique<EventLogDevice>(log); }, true});
  return table;
}

DeviceTable DefaultDeviceTable() {
  // The sink does nothing but must be there: an EventLog without one would store each message.
  return EventLogTable(std::make_shared<EventLog>([](StreamNanos, const uint8_t*, size_t) {}));
}

void AppendLogLine(std::string& out, StreamNanos time, const uint8_t* bytes, size_t size) {
  const size_t start = out.size();
  // Grows to the longest possible line, then trims to the real end. Three bytes at 1500000 ns
  // reserve 30 characters, and "1500 90 3C 40" with its newline keeps 14.
  out.resize(start + LogLineRoom(size));
  out.resize(static_cast<size_t>(FormatLogLine(out.data() + start, time, bytes, size) - out.data()));
}

char* FormatLogLine(char* at, StreamNanos time, const uint8_t* bytes, size_t size) {
  return FormatLogBytes(std::to_chars(at, at + 20, time / 1000).ptr, bytes, size);
}

char* FormatLogBytes(char* at, const uint8_t* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (size_t i = 0; i < size; ++i) {
    at[0] = ' ';
    // High four bits first: 0x3C gives '3', then 'C'.
    at[1] = kHex[bytes[i] >> 4];
    at[2] = kHex[bytes[i] & 0xF];
    at += 3;
  }
  *at++ = '\n';
  return at;
}

}  // namespace midi
