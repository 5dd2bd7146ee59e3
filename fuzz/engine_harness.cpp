/*
 * Replays logged three-byte channel messages into a table of sounding keys and one of held pedals,
 * then names the first entry still on, channel by channel.
 */
#include "engine_harness.h"

#include <array>
#include <cstdio>

namespace harness {

std::string HangingNote(const std::vector<midi::LoggedMessage>& messages) {
  std::array<std::array<bool, 128>, 16> sounding{};
  std::array<bool, 16> pedal{};
  for (const midi::LoggedMessage& m : messages) {
    // Both data bytes are below 128 past this point, so the first can index the 128 keys.
    if (m.bytes.size() != 3 || ((m.bytes[1] | m.bytes[2]) & 0x80) != 0) continue;
    const int kind = m.bytes[0] & 0xF0;
    const int channel = m.bytes[0] & 0x0F;
    if (kind == 0x90 || kind == 0x80) {
      // A note-on with velocity 0 ends the note: 90 3C 00 clears key 60.
      sounding[channel][m.bytes[1]] = kind == 0x90 && m.bytes[2] != 0;
    } else if (kind == 0xB0 && m.bytes[1] == 64) {
      pedal[channel] = m.bytes[2] >= 64;
    }
  }
  char what[64];
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      if (!sounding[channel][key]) continue;
      std::snprintf(what, sizeof what, "channel %d key %d is left sounding", channel + 1, key);
      return what;
    }
    if (pedal[channel]) {
      std::snprintf(what, sizeof what, "channel %d is left with its pedal down", channel + 1);
      return what;
    }
  }
  return {};
}

}  // namespace harness
