// The built-in synthesizer's level, for the desktop's volume control: a
// factor on everything it plays, 1.0 as FluidSynth's own gain leaves it. One
// for the process, as a mixer's level is, so it holds across streams.
//
// Threads: set on the engine's thread; read on the audio callback's.
#pragma once

namespace midi {

constexpr double kLoudestSynthVolume = 2.0;

// Clamped to 0..kLoudestSynthVolume; NaN is ignored.
void SetSynthVolume(double factor);
double SynthVolume();

// For the synthesizer's audio callback: the period just rendered, at the level.
void ApplySynthVolume(float* left, float* right, int frames);

}  // namespace midi
