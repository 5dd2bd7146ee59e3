/*
 * Head and tail count bytes upward and are masked only to index the buffer, so equal counts mean
 * empty and their difference is the space taken. push() writes a record, then moves head; front()
 * lends the record at tail in place, and pop() moves tail past it, giving the space back.
 */
#include "sound/devices/message_ring.h"

#include <bit>
#include <cstring>

namespace midi::devices {
namespace {

constexpr size_t kAlign = 16;  // the header size, so a filler header always fits before the end
// Rounds up to a multiple of 16: a 3-byte message pads to 16 and takes 32 with its header.
constexpr size_t Padded(size_t n) { return (n + kAlign - 1) & ~(kAlign - 1); }
constexpr uint32_t kFiller = UINT32_MAX;

}  // namespace

MessageRing::MessageRing(size_t capacityBytes)
    : buf_(std::bit_ceil(capacityBytes < 256 ? size_t{256} : capacityBytes)),
      mask_(buf_.size() - 1) {}

bool MessageRing::fits(size_t size) const {
  // Half, because a record that misses the end also spends toEnd on filler: toEnd < need, so the
  // two stay under twice need and an empty ring takes them wherever head stands.
  return sizeof(Header) + Padded(size) <= buf_.size() / 2;
}

bool MessageRing::push(int64_t time, const uint8_t* bytes, size_t size) {
  const size_t need = sizeof(Header) + Padded(size);
  const size_t head = head_.load(std::memory_order_relaxed);
  const size_t tail = tail_.load(std::memory_order_acquire);
  size_t at = head & mask_;
  const size_t toEnd = buf_.size() - at;
  // A record is kept in one piece: when it does not fit before the end, a
  // filler record (spanning to the end) takes the rest.
  const size_t total = need <= toEnd ? need : toEnd + need;
  if (!fits(size) || total > buf_.size() - used(head, tail)) return false;
  if (need > toEnd) {
    const Header filler{0, kFiller, static_cast<uint32_t>(toEnd)};
    std::memcpy(&buf_[at], &filler, sizeof filler);
    at = 0;
  }
  const Header h{time, static_cast<uint32_t>(size), static_cast<uint32_t>(need)};
  std::memcpy(&buf_[at], &h, sizeof h);
  if (size) std::memcpy(&buf_[at + sizeof h], bytes, size);
  // Stored last, with release: a consumer that sees the new head also sees the filler and record
  // written before it.
  head_.store(head + total, std::memory_order_release);
  return true;
}

bool MessageRing::front(TimedMessage& out) {
  for (;;) {
    const size_t tail = tail_.load(std::memory_order_relaxed);
    if (tail == head_.load(std::memory_order_acquire)) return false;
    Header h;
    std::memcpy(&h, &buf_[tail & mask_], sizeof h);
    if (h.size == kFiller) {
      tail_.store(tail + h.span, std::memory_order_release);
      continue;
    }
    out.time = h.time;
    out.size = h.size;
    out.bytes = &buf_[(tail & mask_) + sizeof h];
    return true;
  }
}

void MessageRing::pop() {
  TimedMessage m;
  if (!front(m)) return;
  // front() has stepped over any filler, so tail now stands at the message itself.
  const size_t tail = tail_.load(std::memory_order_relaxed);
  Header h;
  std::memcpy(&h, &buf_[tail & mask_], sizeof h);
  tail_.store(tail + h.span, std::memory_order_release);
}

}  // namespace midi::devices
