// A single-producer single-consumer queue of timed MIDI messages, sized once
// at construction, for handing messages from a stream's scheduler thread to an
// audio or JACK callback.
//
// Threads: push() on one thread (the producer), front()/pop() on one other
// (the consumer). Neither side locks or allocates.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace midi::devices {

struct TimedMessage {
  int64_t time = 0;  // on the consumer's clock, as the producer worked it out
  uint32_t size = 0;
  const uint8_t* bytes = nullptr;  // borrowed from the ring until pop()
};

class MessageRing {
 public:
  explicit MessageRing(size_t capacityBytes);

  // False when the message does not fit now (the consumer is behind) or ever.
  bool push(int64_t time, const uint8_t* bytes, size_t size);
  // Whether a message of that size fits once the ring is empty.
  bool fits(size_t size) const;

  // The oldest message, or false when the ring is empty. Its bytes stay valid
  // until pop().
  bool front(TimedMessage& out);
  void pop();

  // Safe on either side: true once the consumer has taken everything.
  bool empty() const {
    return head_.load(std::memory_order_acquire) == tail_.load(std::memory_order_acquire);
  }

 private:
  struct Header {
    int64_t time;
    uint32_t size;
    uint32_t span;  // bytes this record takes, header and padding included
  };
  static_assert(sizeof(Header) == 16);

  size_t used(size_t head, size_t tail) const { return head - tail; }

  std::vector<uint8_t> buf_;  // owned; records never wrap: a short record fills the end
  size_t mask_;
  alignas(64) std::atomic<size_t> head_{0};  // written by the producer
  alignas(64) std::atomic<size_t> tail_{0};  // written by the consumer
};

}  // namespace midi::devices
