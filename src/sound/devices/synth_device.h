// The built-in synthesizer playing in real time through one of FluidSynth's
// audio drivers.
//
// Threads: open(), close() on the engine's thread; send() and silence() on the
// stream's scheduler thread (or the engine's, inside a stop); the audio
// callback on the driver's thread, fed only through a MessageRing.
#pragma once

#include <memory>

#include "sound/devices/system_devices.h"

namespace midi::devices {

std::unique_ptr<OutputDevice> MakeSynthDevice(const SynthOptions& options);

}  // namespace midi::devices
