// Threads: used under its stream's mutex, on whichever thread holds it.
#include "sound/stream/note_tracker.h"

namespace midi {

namespace {
constexpr uint8_t kPedalDownFrom = 64;  // values 64..127 hold the pedal down
}  // namespace

void NoteTracker::track(const uint8_t* message, size_t size) {
  // A data byte with its top bit set makes it no channel message at all: a
  // receiver neither starts nor ends a note on it.
  if (size != 3 || ((message[1] | message[2]) & 0x80) != 0) return;
  const uint8_t kind = message[0] & 0xF0;
  const size_t channel = message[0] & 0x0F;
  const uint8_t key = message[1];
  uint8_t& count = sounding_[channel][key];
  if (kind == 0x90 && message[2] != 0) {
    if (count != UINT8_MAX) ++count;
  } else if (kind == 0x80 || kind == 0x90) {
    if (count != 0) --count;
  } else if (kind == 0xB0 && message[1] == kSustain) {
    pedalDown_[channel] = message[2] >= kPedalDownFrom;
  }
}

}  // namespace midi
