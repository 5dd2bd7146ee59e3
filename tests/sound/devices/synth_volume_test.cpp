// The synthesizer's level: what a volume write leaves of the samples.
#include "sound/devices/synth_volume.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

TEST(SynthVolume, ScalesWhatIsRenderedWithinItsBounds) {
  struct Case {
    const char* name;
    double set;
    float sample;  // what 0.5 becomes
  };
  // The order matters, since the level carries over between cases: NaN yields 0.0 only because
  // -1.0 just before it left the level at zero. At 3.0, 0.5 would become 1.5 but comes out as 1.0.
  const Case cases[] = {
      {"half", 0.5, 0.25f},
      {"as loaded", 1.0, 0.5f},
      {"louder, up to the bound", 3.0, 1.0f},
      {"nothing below silence", -1.0, 0.0f},
      {"NaN keeps the level before", std::nan(""), 0.0f},
  };
  for (const Case& c : cases) {
    midi::SetSynthVolume(c.set);
    std::vector<float> left(4, 0.5f), right(4, 0.5f);
    midi::ApplySynthVolume(left.data(), right.data(), 4);
    EXPECT_EQ(left[3], c.sample) << c.name;
    EXPECT_EQ(right[0], c.sample) << c.name;
  }
  // The level outlives this test, so it goes back to unity.
  midi::SetSynthVolume(1.0);
  EXPECT_EQ(midi::SynthVolume(), 1.0);
}

}  // namespace
