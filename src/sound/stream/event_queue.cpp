// Threads: filled on the engine's thread, drained on the scheduler thread,
// always under the stream's mutex.
#include "sound/stream/event_queue.h"

#include <algorithm>

#include "sound/stream/midi_defs.h"

namespace midi {

namespace {

constexpr uint32_t kRecordSize = 12;
// Room for two full 6400-byte buffers of short events before anything grows.
constexpr size_t kReservedEvents = 2 * (6400 / kRecordSize + 1);
constexpr size_t kReservedBytes = 2 * 6400;

uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}

}  // namespace

size_t ShortMessageLength(uint8_t status) {
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return 0;
  return 1 + static_cast<size_t>(status < 0xF0 ? ChannelDataBytes(status) : SystemDataBytes(status));
}

EventQueue::EventQueue() {
  events_.reserve(kReservedEvents);
  bytes_.reserve(kReservedBytes);
}

void EventQueue::append(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header,
                        float rate) {
  dropConsumed();
  uint32_t at = 0;
  while (size - at >= kRecordSize) {
    const uint32_t delta = ReadLE32(data + at);
    const uint32_t word = ReadLE32(data + at + 8);
    at += kRecordSize;
    uint32_t params = 0;
    if (word & MEVT_F_LONG) {
      params = ((word & 0xFFFFFF) + 3) & ~3u;
      if (params > size - at) break;
    }
    tick += delta;
    const uint32_t type = word >> 24;
    const uint32_t value = word & 0xFFFFFF;
    if (type == MEVT_SHORTMSG) {
      const auto length = static_cast<uint8_t>(ShortMessageLength(static_cast<uint8_t>(value)));
      if (length != 0) push({tick, QueuedEvent::Kind::Short, length, value});
    } else if (type == MEVT_TEMPO) {
      if (value != 0) push({tick, QueuedEvent::Kind::Tempo, 0, value, rate});
    } else if (type == MEVT_LONGMSG && value != 0) {
      pushLong(tick, data + at, value);
    }
    at += params;
  }
  QueuedEvent done;
  done.tick = tick;
  done.kind = QueuedEvent::Kind::BufferDone;
  done.header = header;
  push(done);
}

void EventQueue::pushLong(int64_t tick, const uint8_t* data, uint32_t length) {
  QueuedEvent e;
  e.tick = tick;
  e.kind = QueuedEvent::Kind::Long;
  e.offset = static_cast<uint32_t>(bytes_.size());
  e.length = length;
  bytes_.insert(bytes_.end(), data, data + length);
  push(e);
}

void EventQueue::pop() {
  const QueuedEvent& e = events_[head_];
  if (e.kind == QueuedEvent::Kind::Long) bytesHead_ = e.offset + e.length;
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
    if (e.kind == QueuedEvent::Kind::Long) e.offset -= static_cast<uint32_t>(bytesHead_);
  }
  bytesHead_ = 0;
}

}  // namespace midi
