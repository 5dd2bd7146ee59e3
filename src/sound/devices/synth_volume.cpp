// Threads: see synth_volume.h; the factor is one atomic.
#include "sound/devices/synth_volume.h"

#include <algorithm>
#include <atomic>
#include <cmath>

namespace midi {

namespace {

std::atomic<float>& Level() {
  static std::atomic<float> level{1.0f};
  return level;
}

}  // namespace

void SetSynthVolume(double factor) {
  if (std::isnan(factor)) return;
  Level().store(static_cast<float>(std::clamp(factor, 0.0, kLoudestSynthVolume)),
                std::memory_order_relaxed);
}

double SynthVolume() { return Level().load(std::memory_order_relaxed); }

void ApplySynthVolume(float* left, float* right, int frames) {
  const float level = Level().load(std::memory_order_relaxed);
  if (level == 1.0f) return;  // as loaded: the samples stay exactly as rendered
  for (int i = 0; i < frames; ++i) {
    left[i] *= level;
    right[i] *= level;
  }
}

}  // namespace midi
