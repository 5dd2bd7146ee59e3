// Standard MIDI File bytes built in memory, for the tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace smf {

using Bytes = std::vector<uint8_t>;

Bytes Vlq(uint32_t value);
// Vlq(value) added at the end of out, for songs too large to build by parts.
void AppendVlq(Bytes& out, uint32_t value);
Bytes Cat(std::initializer_list<Bytes> parts);
Bytes Text(const std::string& text);
Bytes Be32(uint32_t v);
// "MTrk", the length of events (plus the end-of-track when withEnd), events.
Bytes Track(const Bytes& events, bool withEnd = true);
// A track (with its end) from (tick, bytes) events, put in tick order.
Bytes TrackAt(std::vector<std::pair<int, Bytes>> events);
Bytes Header(uint16_t format, uint16_t tracks, uint16_t division);
// Header and chunks; the header counts the chunks as tracks.
Bytes Smf(uint16_t format, uint16_t division, const std::vector<Bytes>& chunks);

}  // namespace smf
