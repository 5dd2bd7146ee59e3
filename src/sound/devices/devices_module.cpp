// The entry point of the sound devices' module.
#include "sound/devices/devices_api.h"
#include "sound/devices/synth_volume.h"

// devices_loader.cpp finds this function by the text of kDevicesEntry, so the two must agree;
// extern "C" keeps the name unmangled.
extern "C" __attribute__((visibility("default"))) const midi::devices::DevicesApi*
tavik_sound_devices() {
  // Filled by position: keep the order of DevicesApi, as swapped entries of equal type still
  // compile.
  static constexpr midi::devices::DevicesApi api{
      &midi::SystemDeviceTable,       &midi::SynthDeviceTable,
      &midi::Synth::Preload,          &midi::Synth::PreloadFor,
      &midi::Synth::Shutdown,         &midi::Synth::ChooseSoundfont,
      &midi::Synth::UseSongSoundfont, &midi::Synth::PrepareSoundfont,
      &midi::Synth::SoundfontInUse,   &midi::RenderSession::start,
      &midi::SetSynthVolume,          &midi::SynthVolume,
  };
  return &api;
}
