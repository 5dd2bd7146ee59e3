#include "sound/devices/system_devices.h"

#include "sound/devices/port_devices.h"
#include "sound/devices/synth_device.h"

namespace midi {

namespace {

constexpr const char* kJackPrefix = "JACK ";

// Last in the table; the mapper plays through it.
void AddSynth(DeviceTable& table, const SynthOptions& synth) {
  table.mapperName = kMapperName;
  table.devices.push_back(
      {kSynthName, [synth] { return devices::MakeSynthDevice(synth); }, true});
  table.mapperTarget = table.devices.size() - 1;
}

}  // namespace

DeviceTable SystemDeviceTable(const SynthOptions& synth) {
  DeviceTable table;
  for (const std::string& name : devices::AlsaPortNames())
    table.devices.push_back({name, [name] { return devices::MakeAlsaPort(name); }});
  for (const std::string& port : devices::JackMidiInputs())
    table.devices.push_back({kJackPrefix + port, [port] { return devices::MakeJackPort(port); }});
  AddSynth(table, synth);
  return table;
}

DeviceTable SynthDeviceTable(const SynthOptions& synth) {
  DeviceTable table;
  AddSynth(table, synth);
  return table;
}

std::future<DeviceTable> ReadSystemDeviceTable(const SynthOptions& synth) {
  devices::QuietJack();  // here: it sets the environment, which no other thread may do
  return std::async(std::launch::async, [synth] { return SystemDeviceTable(synth); });
}

}  // namespace midi
