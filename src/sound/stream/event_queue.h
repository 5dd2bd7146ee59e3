// The events of the buffers a stream has been handed, copied out of the
// engine's memory and stamped with their absolute tick.
//
// Threads: owned by one stream. Filled on the engine's thread (midiStreamOut),
// drained on the stream's scheduler thread, both under the stream's mutex.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "sound/stream/midi_stream.h"

namespace midi {

struct QueuedEvent {
  enum class Kind : uint8_t { Short, Long, Tempo, BufferDone };

  int64_t tick = 0;
  Kind kind = Kind::Short;
  uint8_t size = 0;     // Short: 1..3 message bytes
  uint32_t word = 0;    // Short: the message bytes from bit 0 up; Tempo: microseconds per quarter
  float rate = 1;       // Tempo: the tempo rate it was worked out for
  uint32_t offset = 0;  // Long: where its bytes start in the queue's byte pool
  uint32_t length = 0;  // Long: number of bytes
  MIDIHDR* header = nullptr;  // BufferDone: borrowed, never dereferenced off the engine's thread
};

// How many bytes a short message with this status byte has, 0 for a status
// that cannot travel as a short message (data byte, 0xF0, 0xF7).
size_t ShortMessageLength(uint8_t status);

class EventQueue {
 public:
  EventQueue();

  // Copies the MIDIEVENT records of data[0..size) in, each at tick + the sum
  // of the delta times so far, its tempo events worked out for rate, then a
  // BufferDone marker for header at the last record's tick. A record that
  // runs past size ends the parse.
  void append(const uint8_t* data, uint32_t size, int64_t& tick, MIDIHDR* header, float rate);

  bool empty() const { return head_ == events_.size(); }
  const QueuedEvent& front() const { return events_[head_]; }
  void pop();
  const uint8_t* bytes(const QueuedEvent& e) const { return bytes_.data() + e.offset; }
  void clear();

 private:
  void dropConsumed();
  void push(const QueuedEvent& e) { events_.push_back(e); }
  void pushLong(int64_t tick, const uint8_t* data, uint32_t length);

  std::vector<QueuedEvent> events_;
  std::vector<uint8_t> bytes_;  // long messages' bytes, in queue order
  size_t head_ = 0;             // first event not yet taken
  size_t bytesHead_ = 0;        // first byte not yet taken
};

}  // namespace midi
