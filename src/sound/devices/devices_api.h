// The sound devices as a module of their own (tavik-sound.so), which the
// program loads on first use: FluidSynth, JACK, ALSA and libsndfile bring
// some sixty libraries that a dump, or the window's first paint, never needs.
// The module hands out this table of the functions of system_devices.h and
// synth_volume.h; the program's own definitions of those call through it.
#pragma once

#include "sound/devices/system_devices.h"

namespace midi::devices {

inline constexpr const char* kDevicesModule = "tavik-sound.so";
inline constexpr const char* kDevicesEntry = "tavik_sound_devices";

struct DevicesApi {
  DeviceTable (*systemDeviceTable)(const SynthOptions&);
  DeviceTable (*synthDeviceTable)(const SynthOptions&);
  void (*preload)(const SynthOptions&);
  void (*preloadFor)(int position, const SynthOptions&);
  void (*shutdown)();
  void (*chooseSoundfont)(const std::string& path);
  void (*useSongSoundfont)(const std::string& path);
  std::future<std::string> (*prepareSoundfont)(const std::string& path);
  std::string (*soundfontInUse)();
  std::unique_ptr<RenderSession> (*startRender)(const SynthOptions&, const std::string& path,
                                                std::string& error);
  void (*setSynthVolume)(double factor);
  double (*synthVolume)();
};

// Loads the module, if not yet loaded, for a run that plays, renders or lists
// the devices; false, said on standard error, when it does not load.
bool LoadSoundDevices();

}  // namespace midi::devices

// The module's one exported symbol.
extern "C" const midi::devices::DevicesApi* tavik_sound_devices();
