// Threads: filled on the engine's thread, drained on the scheduler thread,
// always under the stream's mutex.
#include "sound/stream/event_queue.h"

#include <algorithm>

namespace midi {

namespace {

// Room for two full 6400-byte buffers of short events before anything grows.
constexpr size_t kReservedEvents = 2 * (6400 / kRecordSize + 1);
constexpr size_t kReservedBytes = 2 * 6400;

}  // namespace

EventQueue::EventQueue() {
  events_.reserve(kReservedEvents);
  bytes_.reserve(kReservedBytes);
}

void EventQueue::append(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header,
                        float rate) {
  dropConsumed();
  ReadRecords(data, size, tick, header, rate, [this](QueuedEvent e, const uint8_t* bytes) {
    if (e.HasBytes()) {
      e.offset = static_cast<uint32_t>(bytes_.size());
      bytes_.insert(bytes_.end(), bytes, bytes + e.length);
    }
    events_.push_back(e);
  });
}

void EventQueue::pop() {
  const QueuedEvent& e = events_[head_];
  if (e.HasBytes()) bytesHead_ = e.offset + e.length;
  if (++head_ == events_.size()) clear();
}

void EventQueue::clear() {
  events_.clear();
  bytes_.clear();
  head_ = 0;
  bytesHead_ = 0;
}

// Shifts what is still queued to the front, so that a client which always
// keeps a buffer queued does not make the queue grow without end.
void EventQueue::dropConsumed() {
  if (head_ == 0) return;
  events_.erase(events_.begin(), events_.begin() + static_cast<std::ptrdiff_t>(head_));
  head_ = 0;
  if (bytesHead_ == 0) return;
  bytes_.erase(bytes_.begin(), bytes_.begin() + static_cast<std::ptrdiff_t>(bytesHead_));
  for (QueuedEvent& e : events_) {
    if (e.HasBytes()) e.offset -= static_cast<uint32_t>(bytesHead_);
  }
  bytesHead_ = 0;
}

}  // namespace midi
