// Which soundfont a stream on the built-in synthesizer plays with: a song's
// own, else the one chosen for the run, else the options' own.
//
// Threads: the choices are made and read on the engine's thread; they are
// guarded all the same, as a test's threads may read them.
#pragma once

#include <functional>
#include <string>

#include "sound/devices/system_devices.h"

namespace midi::devices {

// The chosen one (Synth::ChooseSoundfont), else the options' own.
std::string ChosenSoundfont(const SynthOptions& options);

// Switches the synthesizer to a soundfont setting; kept: the one it played
// before is kept to come back to. False, with why set, when it does not load.
using SoundfontSwitch = std::function<bool(const std::string& setting, bool kept, std::string& why)>;

// The song's own soundfont through use, else (also when that does not load,
// said on standard error as from caller) the chosen one; false with error
// set when that does not load either.
bool UseSoundfontForStream(const SynthOptions& options, const SoundfontSwitch& use,
                           const char* caller, std::string& error);

}  // namespace midi::devices
