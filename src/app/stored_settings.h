// What start-up takes from the settings file for the synthesizer and the
// song texts: the [Synth] section (Soundfont: a soundfont's path;
// AudioDriver: a FluidSynth audio driver) and [Text] CodePage (an iconv
// name such as CP1252, or Auto).
//
// Threads: the engine's (window's) thread, as the settings store.
#pragma once

#include "sound/devices/system_devices.h"

namespace App {

// The synthesizer's defaults, with what the settings file names in their place.
midi::SynthOptions StoredSynthOptions();

// Song texts in the stored code page, or Auto; without one, the default (CP932) stays.
void UseStoredCodePage();

}  // namespace App
