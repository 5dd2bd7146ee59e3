// Threads: send() on the sending stream's thread; the in-memory log is
// locked, the sink is called as it is.
#include "sound/stream/event_log_device.h"

#include <charconv>

namespace midi {

EventLog::EventLog(Sink sink, Flush flush) : sink_(std::move(sink)), flush_(std::move(flush)) {}

void EventLog::record(StreamNanos time, StreamNanos due, const uint8_t* bytes, size_t size) {
  if (sink_) {
    sink_(time, bytes, size);
    return;
  }
  std::lock_guard lock(mutex_);
  messages_.push_back({time, due, std::vector<uint8_t>(bytes, bytes + size)});
}

void EventLog::flush() {
  if (flush_) flush_();
}

std::vector<LoggedMessage> EventLog::messages() const {
  std::lock_guard lock(mutex_);
  return messages_;
}

void EventLog::clear() {
  std::lock_guard lock(mutex_);
  messages_.clear();
}

bool EventLogDevice::open(std::string& error) {
  if (log_) return true;
  error = "no event log to write into";
  return false;
}

void EventLogDevice::send(StreamNanos due, const uint8_t* bytes, size_t size) {
  log_->record(clock_ ? clock_->now() : due, due, bytes, size);
}

DeviceTable EventLogTable(std::shared_ptr<EventLog> log) {
  DeviceTable table;
  table.mapperName = kEventLogMapperName;
  table.devices.push_back(
      {kEventLogName, [log] { return std::make_unique<EventLogDevice>(log); }, true});
  return table;
}

DeviceTable DefaultDeviceTable() {
  return EventLogTable(std::make_shared<EventLog>([](StreamNanos, const uint8_t*, size_t) {}));
}

void AppendLogLine(std::string& out, StreamNanos time, const uint8_t* bytes, size_t size) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  char digits[24];
  const auto end = std::to_chars(digits, digits + sizeof digits, time / 1000).ptr;
  out.append(digits, end);
  for (size_t i = 0; i < size; ++i) {
    out.push_back(' ');
    out.push_back(kHex[bytes[i] >> 4]);
    out.push_back(kHex[bytes[i] & 0xF]);
  }
  out.push_back('\n');
}

}  // namespace midi
