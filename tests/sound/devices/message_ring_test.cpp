// The queue between the scheduler and the audio or JACK callback: order and
// contents kept across wrap-arounds, with both sides running at once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "sound/devices/message_ring.h"

namespace {

using midi::devices::MessageRing;
using midi::devices::TimedMessage;

std::vector<uint8_t> Message(int64_t i) {
  // Sizes from 1 to 40 bytes, so records land at every place near the end.
  std::vector<uint8_t> m(static_cast<size_t>(1 + i % 40));
  for (size_t k = 0; k < m.size(); ++k) m[k] = static_cast<uint8_t>(i + static_cast<int64_t>(k));
  return m;
}

TEST(MessageRing, KeepsOrderAndBytesAcrossWrapsWithBothSidesRunning) {
  MessageRing ring(256);  // small: it wraps many times over
  constexpr int64_t kCount = 200000;
  std::thread producer([&] {
    for (int64_t i = 0; i < kCount; ++i) {
      const auto m = Message(i);
      while (!ring.push(i, m.data(), m.size())) std::this_thread::yield();
    }
  });
  int64_t next = 0;
  while (next < kCount) {
    TimedMessage got;
    if (!ring.front(got)) {
      std::this_thread::yield();
      continue;
    }
    const auto want = Message(next);
    ASSERT_EQ(got.time, next);
    ASSERT_EQ(std::vector<uint8_t>(got.bytes, got.bytes + got.size), want) << "message " << next;
    ring.pop();
    ++next;
  }
  producer.join();
  EXPECT_TRUE(ring.empty());
}

TEST(MessageRing, RefusesWhatCannotFitAndAcceptsAgainOnceDrained) {
  MessageRing ring(256);
  const std::vector<uint8_t> big(200, 0xF0);
  EXPECT_FALSE(ring.push(0, big.data(), big.size()));  // more than half the ring, ever
  const std::vector<uint8_t> note = {0x90, 60, 100};
  int pushed = 0;
  while (ring.push(pushed, note.data(), note.size())) ++pushed;
  EXPECT_EQ(pushed, 8);  // 32-byte records in 256 bytes
  TimedMessage m;
  ASSERT_TRUE(ring.front(m));
  ring.pop();
  EXPECT_TRUE(ring.push(99, note.data(), note.size()));
}

}  // namespace
