// Shared by the song fuzzer and the stress tests: the check that a device was
// left with no note sounding.
#pragma once

#include <string>
#include <vector>

#include "platform/midi/event_log_device.h"

namespace harness {

// The first note the messages leave sounding: a note-on on a channel and key
// with no note-off after it, or a sustain pedal left down. "" when none is.
std::string HangingNote(const std::vector<midi::LoggedMessage>& messages);

}  // namespace harness
