/*
 * Checks the conversion between song ticks and microseconds in both directions. Each map is built
 * from a division and a starting tempo, is given its tempo changes in tick order, and is then
 * asked for times and, in most tests, for the ticks back. An SMPTE division fixes the tick's
 * length, whatever the tempo.
 */
#include <gtest/gtest.h>

#include "engine/song_time.h"

namespace {

using Mdl_Midi::TempoMap;

TEST(TempoMapTest, TimesAcrossTempoChanges) {
  // 480 ticks a quarter: 0.5 s a quarter, then 0.25 s from tick 960, then 1 s from tick 1440.
  TempoMap map(480, 500000);
  map.SetTempo(960, 250000);
  map.SetTempo(1440, 1000000);
  struct Row {
    double tick, micros;
  };
  const Row rows[] = {{0, 0},           {480, 500000},     {960, 1000000},
                      {1200, 1125000},  {1440, 1250000},   {1920, 2250000},
                      {1441, 1250000 + 1e6 / 480.0}};
  for (const Row& r : rows) {
    EXPECT_DOUBLE_EQ(map.MicrosAt(r.tick), r.micros) << "tick " << r.tick;
    EXPECT_NEAR(map.TickAt(r.micros), r.tick, 1e-9) << "micros " << r.micros;
  }
  // 100000 µs past tick 960, where 480 ticks last 250000 µs: 960 + 192.
  EXPECT_NEAR(map.TickAt(1100000), 1152, 1e-9);
}

TEST(TempoMapTest, TickAtUndoesMicrosAtEverywhere) {
  TempoMap map(96, 400000);
  for (int k = 1; k < 50; ++k) map.SetTempo(k * 37, 100000 + k * 9973);
  for (double tick = 0; tick < 2000; tick += 13.25) {
    EXPECT_NEAR(map.TickAt(map.MicrosAt(tick)), tick, 1e-6);
  }
}

TEST(TempoMapTest, LaterChangeAtTheSameTickReplacesTheEarlier) {
  TempoMap map(100, 400000);
  map.SetTempo(0, 200000);
  map.SetTempo(100, 300000);
  map.SetTempo(100, 600000);
  EXPECT_DOUBLE_EQ(map.MicrosAt(100), 200000);
  // Tick 100's second tempo counts; with 300000 this would be 500000.
  EXPECT_DOUBLE_EQ(map.MicrosAt(200), 800000);
}

TEST(TempoMapTest, ATempoOfZeroIsPassedOver) {
  TempoMap map(100, 400000);
  map.SetTempo(50, 0);
  EXPECT_DOUBLE_EQ(map.MicrosAt(100), 400000);
}

TEST(TempoMapTest, SmpteTicksIgnoreTheTempo) {
  struct Row {
    int8_t rate;
    int ticksPerFrame;
    double micros1000Ticks;
  };
  // -29 means 30000/1001 frames a second: 1000 ticks are 10 frames, about 333667 µs.
  const Row rows[] = {{-24, 40, 1e9 / 960}, {-25, 40, 1e6}, {-29, 100, 1e9 * 1001 / 3000000.0},
                      {-30, 80, 1e9 / 2400}};
  for (const Row& r : rows) {
    // The cast stops sign extension: -25 with 40 gives 0xE728, not a negative division.
    const int32_t division = (static_cast<uint8_t>(r.rate) << 8) | r.ticksPerFrame;
    TempoMap map(division, 400000);
    map.SetTempo(10, 123456);
    EXPECT_TRUE(map.Smpte());
    EXPECT_NEAR(map.MicrosAt(1000), r.micros1000Ticks, 1e-6) << int{r.rate};
    EXPECT_NEAR(map.TickAt(r.micros1000Ticks), 1000, 1e-9) << int{r.rate};
  }
}

}  // namespace
