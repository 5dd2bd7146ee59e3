// The system's MIDI ports: the ALSA sequencer's (through RtMidi) and the MIDI
// inputs of other JACK clients (through the run's JACK client, jack_output.h).
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sound/stream/output_device.h"

namespace midi::devices {

// The names of the sequencer's writable ports; none, at once, when the
// machine has no sequencer device.
std::vector<std::string> AlsaPortNames();
// Opens the port of that name (ports are found by name when opened, since
// their numbers change as clients come and go).
std::unique_ptr<OutputDevice> MakeAlsaPort(const std::string& name);

// Full names ("client:port") of other clients' MIDI inputs; none, at once,
// when no JACK server runs. Never starts a server.
std::vector<std::string> JackMidiInputs();
std::unique_ptr<OutputDevice> MakeJackPort(const std::string& portName);

// Keeps libjack from starting a server or printing its own complaints (our
// messages name the cause), for all our clients.
void QuietJack();

}  // namespace midi::devices
