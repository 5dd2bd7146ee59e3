// The program's side of the sound devices' module: the functions of
// system_devices.h and synth_volume.h, loading the module on the first call
// that needs it. When it does not load (said once on standard error) there
// are no devices, and a render says why.
//
// Threads: any; the first caller loads the module.
#include <cstdlib>
#include <mutex>
#include <optional>

#include "platform/shell/module_loader.h"
#include "sound/devices/devices_api.h"
#include "sound/devices/synth_volume.h"

namespace midi {
namespace {

using devices::DevicesApi;

// A song's own soundfont named before the module is loaded is handed to it as
// it loads: a dump names each song's, and never loads the synthesizer.
struct SongSoundfont {
  std::mutex mutex;
  bool loaded = false;              // guarded by mutex
  std::optional<std::string> path;  // guarded by mutex
};

SongSoundfont& Pending() {
  static SongSoundfont pending;
  return pending;
}

const DevicesApi* Load() {
  using Entry = const DevicesApi* (*)();
  const auto entry =
      reinterpret_cast<Entry>(Shell::ModuleEntry(devices::kDevicesModule, devices::kDevicesEntry));
  const DevicesApi* api = entry ? entry() : nullptr;
  SongSoundfont& pending = Pending();
  const std::lock_guard lock(pending.mutex);
  if (api && pending.path) api->useSongSoundfont(*pending.path);
  pending.loaded = true;
  return api;
}

const DevicesApi* Api() {
  static const DevicesApi* const api = Load();
  return api;
}

}  // namespace

bool devices::LoadSoundDevices() { return Api() != nullptr; }

DeviceTable SystemDeviceTable(const SynthOptions& synth) {
  const DevicesApi* api = Api();
  return api ? api->systemDeviceTable(synth) : DeviceTable{};
}

DeviceTable SynthDeviceTable(const SynthOptions& synth) {
  const DevicesApi* api = Api();
  return api ? api->synthDeviceTable(synth) : DeviceTable{};
}

std::future<DeviceTable> ReadSystemDeviceTable(const SynthOptions& synth) {
  // Set here, as libjack is told never to start a server, since no other
  // thread may set the environment; the module is loaded on the reading
  // thread with the rest.
  setenv("JACK_NO_START_SERVER", "1", 1);
  return std::async(std::launch::async, [synth] { return SystemDeviceTable(synth); });
}

namespace Synth {

void Preload(const SynthOptions& options) {
  if (const DevicesApi* api = Api()) api->preload(options);
}

void PreloadFor(int position, const SynthOptions& options) {
  if (const DevicesApi* api = Api()) api->preloadFor(position, options);
}

void Shutdown() {
  if (const DevicesApi* api = Api()) api->shutdown();
}

void ChooseSoundfont(const std::string& path) {
  if (const DevicesApi* api = Api()) api->chooseSoundfont(path);
}

void UseSongSoundfont(const std::string& path) {
  SongSoundfont& pending = Pending();
  {
    const std::lock_guard lock(pending.mutex);
    if (!pending.loaded) {
      pending.path = path;
      return;
    }
  }
  if (const DevicesApi* api = Api()) api->useSongSoundfont(path);
}

std::future<std::string> PrepareSoundfont(const std::string& path) {
  if (const DevicesApi* api = Api()) return api->prepareSoundfont(path);
  std::promise<std::string> failed;
  failed.set_value(std::string("cannot load ") + devices::kDevicesModule);
  return failed.get_future();
}

std::string SoundfontInUse() {
  const DevicesApi* api = Api();
  return api ? api->soundfontInUse() : std::string();
}

}  // namespace Synth

std::unique_ptr<RenderSession> RenderSession::start(const SynthOptions& synth,
                                                    const std::string& path, std::string& error) {
  if (const DevicesApi* api = Api()) return api->startRender(synth, path, error);
  error = std::string("cannot load ") + devices::kDevicesModule;
  return nullptr;
}

void SetSynthVolume(double factor) {
  if (const DevicesApi* api = Api()) api->setSynthVolume(factor);
}

double SynthVolume() {
  const DevicesApi* api = Api();
  return api ? api->synthVolume() : 1.0;
}

}  // namespace midi
