/*
 * Lists the ALSA ports, the JACK inputs and the synthesizer, each with a function that makes its
 * device only when called.
 */
#include "sound/devices/system_devices.h"

#include "sound/devices/port_devices.h"
#include "sound/devices/synth_device.h"

namespace midi {

namespace {
constexpr const char* kJackPrefix = "JACK ";
}  // namespace

DeviceTable SystemDeviceTable(const SynthOptions& synth) {
  DeviceTable table;
  table.mapperName = kMapperName;
  for (const std::string& name : devices::AlsaPortNames())
    table.devices.push_back({name, [name] { return devices::MakeAlsaPort(name); }});
  for (const std::string& port : devices::JackMidiInputs())
    table.devices.push_back({kJackPrefix + port, [port] { return devices::MakeJackPort(port); }});
  // The mapper plays through the synthesizer.
  table.devices.push_back(
      {kSynthName, [synth] { return devices::MakeSynthDevice(synth); }, true});
  // The synthesizer was pushed last, so its index is size - 1: after two ALSA ports and one JACK
  // input, 3.
  table.mapperTarget = table.devices.size() - 1;
  return table;
}

}  // namespace midi
