// --list-devices: the device list as the window shows it, one line each: the
// position, a space, the name.
#include <cstdio>

#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "platform/midi/midi_stream.h"

namespace App {

int RunListDevices(const QStringList& args) {
  if (!args.isEmpty()) return Usage();
  midi::SetDeviceTable(midi::SystemDeviceTable(StoredSynthOptions()));
  const uint32_t count = midi::midiOutGetNumDevs();
  // Position 0 is the mapper (device id -1), position k device k-1.
  for (uint32_t position = 0; position <= count; ++position) {
    midi::MIDIOUTCAPSA caps;
    midi::midiOutGetDevCapsA(position - 1, &caps, midi::kOutCapsSize);
    std::printf("%u %s\n", position, caps.szPname);
  }
  return 0;
}

}  // namespace App
