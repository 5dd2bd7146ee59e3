// --list-devices: the device list as the window shows it, one line each: the
// position, a space, the name.
#include <string>

#include "app/console.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "sound/stream/midi_stream.h"

namespace App {

int RunListDevices() {
  midi::SetDeviceTable(midi::SystemDeviceTable(StoredSynthOptions()));
  const uint32_t count = midi::midiOutGetNumDevs();
  std::string list;
  // Position 0 is the mapper (device id -1), position k device k-1.
  for (uint32_t position = 0; position <= count; ++position) {
    midi::MIDIOUTCAPSA caps;
    midi::midiOutGetDevCapsA(position - 1, &caps, midi::kOutCapsSize);
    list += std::to_string(position) + ' ' + caps.szPname + '\n';
  }
  const int error = WriteStdout(list);
  return error == 0 ? 0 : OutputFailed(error);
}

}  // namespace App
