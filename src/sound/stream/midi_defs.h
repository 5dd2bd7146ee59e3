// What the MIDI standard fixes and every layer reads alike: the data bytes
// behind a status byte and the frame rates of an SMPTE division.
#pragma once

#include <cstdint>

namespace midi {

// The data bytes behind a channel status byte (0x80..0xEF): one for program
// change and channel pressure, two for the others.
constexpr int ChannelDataBytes(uint8_t status) {
  const int kind = status & 0xF0;
  return kind == 0xC0 || kind == 0xD0 ? 1 : 2;
}

// The data bytes behind a system byte other than 0xF0 and 0xF7: one behind a
// time code quarter frame and a song select, two behind a song position, none
// behind the rest.
constexpr int SystemDataBytes(uint8_t status) {
  switch (status) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

// Frames per second of an SMPTE division (bit 15 set), whose high byte is
// minus the rate: 24, 25, 29 for 29.97 drop-frame, or 30. 0 for any other.
constexpr long double SmpteFramesPerSecond(uint32_t division) {
  switch (static_cast<int8_t>(division >> 8)) {
    case -24: return 24;
    case -25: return 25;
    case -29: return 30000.0L / 1001.0L;
    case -30: return 30;
    default: return 0;
  }
}

}  // namespace midi
