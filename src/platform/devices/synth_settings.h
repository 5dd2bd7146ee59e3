// The synthesizer's stored settings: the [Synth] section of the settings file
// (Soundfont: a soundfont's path; AudioDriver: a FluidSynth audio driver).
//
// Threads: the engine's (window's) thread, as the settings store.
#pragma once

#include "platform/devices/system_devices.h"

namespace midi {

// The defaults, with what the settings file names in their place.
SynthOptions StoredSynthOptions();

}  // namespace midi
