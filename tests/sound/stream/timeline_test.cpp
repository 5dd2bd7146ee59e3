/*
 * Checks the conversion between song ticks and nanoseconds in both directions: due gives the time
 * of a tick, tickAt the tick reached at a time. A tempo change rebases the timeline at the point
 * given, and later times count on from there at the new tempo. Expected values are worked out by
 * hand or summed in integers.
 */
#include "sound/stream/timeline.h"

#include <gtest/gtest.h>

namespace midi {
namespace {

constexpr StreamNanos kMs = 1'000'000;
constexpr StreamNanos kSecond = 1'000'000'000;

TEST(Timeline, DefaultsAreNinetySixTicksAtHalfASecondPerQuarter) {
  Timeline t;
  EXPECT_EQ(t.division(), 96u);
  EXPECT_EQ(t.tempo(), 500000u);
  EXPECT_EQ(t.due(96), 500 * kMs);
  EXPECT_EQ(t.due(1), 5'208'333);  // 500 ms / 96, rounded
}

TEST(Timeline, DivisionsGiveTheirTickLengths) {
  struct Case {
    const char* name;
    uint32_t division;
    int64_t tick;
    StreamNanos due;
  };
  // With the top bit set the value is SMPTE: the high byte is the negated frame rate, the low byte
  // the ticks per frame. 0xE728 is -25 and 40, so 1000 ticks last one second. Rate 29 means
  // 30000/1001 frames a second: 2400000 / 80 = 30000 frames, which last 1001 s.
  const Case cases[] = {
      {"480 per quarter", 480, 480, 500 * kMs},
      {"one per quarter", 1, 3, 1500 * kMs},
      {"largest per quarter", 0x7FFF, 0x7FFF * 2, kSecond},
      {"24 fps, 1 per frame", 0xE801, 24, kSecond},
      {"25 fps, 40 per frame (1 ms)", 0xE728, 1000, kSecond},
      {"29.97 fps, 80 per frame", 0xE350, 2'400'000, 1001 * kSecond},
      {"30 fps, 10 per frame", 0xE20A, 300, kSecond},
  };
  for (const Case& c : cases) {
    Timeline t;
    ASSERT_TRUE(t.setDivision(c.division, {})) << c.name;
    EXPECT_EQ(t.due(c.tick), c.due) << c.name;
  }
}

TEST(Timeline, RefusedDivisionsKeepTheCurrentOne) {
  struct Case {
    const char* name;
    uint32_t division;
  };
  // 0x10060 cut to 16 bits would be 96, the default, so only the false result tells a refusal from
  // a truncation.
  const Case cases[] = {
      {"zero", 0},
      {"SMPTE with no ticks per frame", 0xE700},
      {"SMPTE at 26 fps", 0xE628},
      {"SMPTE at -128 fps", 0x8028},
      {"wider than 16 bits", 0x10060},
  };
  for (const Case& c : cases) {
    Timeline t;
    EXPECT_FALSE(t.setDivision(c.division, {})) << c.name;
    EXPECT_EQ(t.division(), 96u) << c.name;
    EXPECT_EQ(t.due(96), 500 * kMs) << c.name;
  }
}

TEST(Timeline, TempoEventTakesEffectAtItsTick) {
  Timeline t;
  t.setTempoAtTick(250000, 96, 1);
  EXPECT_EQ(t.due(96), 500 * kMs);
  EXPECT_EQ(t.due(192), 750 * kMs);
  t.setTempoAtTick(0, 192, 1);  // ignored
  EXPECT_EQ(t.tempo(), 250000u);
  EXPECT_EQ(t.due(288), 1000 * kMs);
}

TEST(Timeline, TempoSetBetweenTicksKeepsTheTimeReached) {
  Timeline t;
  const StreamNanos at = 100 * kMs;
  t.setTempo(1'000'000, {at, t.tickAt(at)});  // at tick 19.2
  EXPECT_EQ(t.due(96), at + 800 * kMs);       // 76.8 ticks of 1/96 s
  EXPECT_NEAR(static_cast<double>(t.tickAt(at)), 19.2, 1e-9);
}

// A tempo event is applied when it is handed to the device, which can be
// ahead of its time; the clock still reads the ticks before it at the old tempo.
TEST(Timeline, TicksBeforeAChangeMadeAheadOfItsTimeKeepTheTempoBefore) {
  Timeline t;
  t.setTempoAtTick(250000, 96, 1);  // at 500 ms
  EXPECT_NEAR(static_cast<double>(t.tickAt(400 * kMs)), 76.8, 1e-9);
  EXPECT_NEAR(static_cast<double>(t.tickAt(750 * kMs)), 192, 1e-9);
  t.rewind();
  // Had the old tempo still applied before tick 96, this would read 48.
  EXPECT_NEAR(static_cast<double>(t.tickAt(250 * kMs)), 96, 1e-9);
}

TEST(Timeline, SmpteIgnoresTempo) {
  Timeline t;
  ASSERT_TRUE(t.setDivision(0xE728, {}));
  t.setTempoAtTick(100000, 10, 1);
  t.setTempo(2'000'000, {20 * kMs, 20});
  EXPECT_EQ(t.due(1000), kSecond);
}

TEST(Timeline, ManyTempoEventsDoNotDrift) {
  // 20000 tempo events 7 ticks apart, against the exact sum in integers.
  Timeline t;
  int64_t exactTimes96 = 0;  // nanoseconds times 96
  uint32_t tempo = 500000;
  int64_t tick = 0;
  for (int i = 0; i < 20000; ++i) {
    t.setTempoAtTick(tempo, tick, 1);
    // Dividing by 96 only at the end keeps the sum exact. A step can end in a quarter nanosecond
    // (7 * 333333 * 1000 / 96 = 24305531.25), and rounding every step would drift by about 5000
    // ns.
    exactTimes96 += int64_t{7} * tempo * 1000;
    tick += 7;
    tempo = (i % 2) ? 500001 : 333333;
  }
  const auto exact = static_cast<StreamNanos>((exactTimes96 + 48) / 96);
  EXPECT_NEAR(static_cast<double>(t.due(tick)), static_cast<double>(exact), 1.0);
}

TEST(Timeline, RewindKeepsTempoAndDivision) {
  Timeline t;
  ASSERT_TRUE(t.setDivision(480, {}));
  t.setTempoAtTick(250000, 960, 1);
  t.rewind();
  EXPECT_EQ(t.due(480), 250 * kMs);
}

}  // namespace
}  // namespace midi
