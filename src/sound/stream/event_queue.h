// The events of the buffers a stream has been handed, copied out of the
// engine's memory and stamped with their absolute tick.
//
// Threads: owned by one stream. Filled on the engine's thread (midiStreamOut),
// drained on the stream's scheduler thread, both under the stream's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/stream/midi_defs.h"
#include "sound/stream/midi_stream.h"

namespace midi {

struct QueuedEvent {
  enum class Kind : uint8_t { Short, Long, Tempo, BufferDone, Comment };

  int64_t tick = 0;
  Kind kind = Kind::Short;
  uint8_t size = 0;     // Short: 1..3 message bytes
  uint32_t word = 0;    // Short: the message bytes from bit 0 up; Tempo: microseconds per quarter
  float rate = 1;       // Tempo: the tempo rate it was worked out for
  uint32_t offset = 0;  // Long, Comment: where its bytes start in the queue's byte pool
  uint32_t length = 0;  // Long, Comment: number of bytes
  MIDIHDR* header = nullptr;  // BufferDone: borrowed, never dereferenced off the engine's thread

  bool HasBytes() const { return kind == Kind::Long || kind == Kind::Comment; }
};

// How many bytes a short message with this status byte has, 0 for a status
// that cannot travel as a short message (data byte, 0xF0, 0xF7).
constexpr size_t ShortMessageLength(uint8_t status) {
  if (status < 0x80 || status == 0xF0 || status == 0xF7) return 0;
  return 1 + static_cast<size_t>(status < 0xF0 ? ChannelDataBytes(status) : SystemDataBytes(status));
}

// The fixed part of a MIDIEVENT record: delta time, stream id, event word.
constexpr uint32_t kRecordSize = 12;

// Reads the MIDIEVENT records of data[0..size), each at tick + the sum of
// the delta times so far, its tempo events worked out for rate, then a
// BufferDone marker for header at the last record's tick, handing each to
// take(event, bytes): bytes points at a Long event's message, or a Comment's
// text, in data. A
// record that runs past size ends the parse.
template <typename Take>
void ReadRecords(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header, float rate,
                 Take&& take);

class EventQueue {
 public:
  EventQueue();

  // Copies the MIDIEVENT records of data[0..size) in, as ReadRecords reads them.
  void append(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header, float rate);

  bool empty() const { return head_ == events_.size(); }
  const QueuedEvent& front() const { return events_[head_]; }
  void pop();
  const uint8_t* bytes(const QueuedEvent& e) const { return bytes_.data() + e.offset; }
  void clear();

 private:
  void dropConsumed();

  std::vector<QueuedEvent> events_;
  std::vector<uint8_t> bytes_;  // long messages' bytes, in queue order
  size_t head_ = 0;             // first event not yet taken
  size_t bytesHead_ = 0;        // first byte not yet taken
};

namespace detail {
inline uint32_t ReadLE32(const uint8_t* p) {
  return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
}
}  // namespace detail

template <typename Take>
void ReadRecords(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header, float rate,
                 Take&& take) {
  uint32_t at = 0;
  while (size - at >= kRecordSize) {
    const uint32_t delta = detail::ReadLE32(data + at);
    const uint32_t word = detail::ReadLE32(data + at + 8);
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
      if (length != 0) take(QueuedEvent{tick, QueuedEvent::Kind::Short, length, value}, nullptr);
    } else if (type == MEVT_TEMPO) {
      if (value != 0) take(QueuedEvent{tick, QueuedEvent::Kind::Tempo, 0, value, rate}, nullptr);
    } else if ((type == MEVT_LONGMSG || type == MEVT_COMMENT) && value != 0) {
      QueuedEvent e;
      e.tick = tick;
      e.kind = type == MEVT_LONGMSG ? QueuedEvent::Kind::Long : QueuedEvent::Kind::Comment;
      e.length = value;
      take(e, data + at);
    }
    at += params;
  }
  QueuedEvent done;
  done.tick = tick;
  done.kind = QueuedEvent::Kind::BufferDone;
  done.header = header;
  take(done, nullptr);
}

}  // namespace midi
