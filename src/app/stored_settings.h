// What start-up takes from the settings file for the synthesizer and the
// song texts: the [Synth] section (Soundfont: a soundfont's path;
// AudioDriver: a FluidSynth audio driver; Polyphony; MinVelocity) and [Text]
// CodePage (an iconv name such as CP1252, or Auto).
//
// Threads: the engine's (window's) thread, as the settings store.
#pragma once

#include <string>

#include "sound/devices/system_devices.h"

namespace App {

// The synthesizer's defaults, with what the settings file names in their
// place, and the soundfont given (a --soundfont argument) in place of the
// stored one when there is one.
midi::SynthOptions StoredSynthOptions(const std::string& givenSoundfont = {});

// Song texts in the stored code page, or Auto; without one, the default (CP932) stays.
void UseStoredCodePage();

}  // namespace App
