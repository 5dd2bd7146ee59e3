/*
 * Composes MIDI files from byte vectors: events become a track chunk whose length is measured from
 * its body, and Smf sets a header before the chunks. Event bytes go in as given, without a check.
 */
#include "smf_bytes.h"

#include <algorithm>

namespace smf {

// Splits off 7 bits at a time, lowest first, then writes them highest first with the top bit set
// on all but the last: 200 gives 81 48. Five groups cover 32 bits, and 0 still gives one byte.
void AppendVlq(Bytes& out, uint32_t value) {
  uint8_t groups[5];
  int n = 0;
  do {
    groups[n++] = value & 0x7F;
    value >>= 7;
  } while (value != 0);
  while (n > 1) out.push_back(static_cast<uint8_t>(0x80 | groups[--n]));
  out.push_back(groups[0]);
}

Bytes Vlq(uint32_t value) {
  Bytes out;
  AppendVlq(out, value);
  return out;
}

Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes Be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16),
          static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)};
}

Bytes Track(const Bytes& events, bool withEnd) {
  const Bytes body = withEnd ? Cat({events, {0x00, 0xFF, 0x2F, 0x00}}) : events;
  return Cat({Text("MTrk"), Be32(static_cast<uint32_t>(body.size())), body});
}

Bytes TrackAt(std::vector<std::pair<int, Bytes>> events) {
  // The sort must be stable: events on the same tick keep the order given, such as a note-off
  // before the next note-on.
  std::stable_sort(events.begin(), events.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  Bytes body;
  int last = 0;
  for (const auto& [tick, bytes] : events) {
    // Absolute ticks become deltas: 0, 96, 96 are written as 0, 96, 0. The first tick must not be
    // negative.
    body = Cat({body, Vlq(static_cast<uint32_t>(tick - last)), bytes});
    last = tick;
  }
  return Track(body);
}

Bytes Header(uint16_t format, uint16_t tracks, uint16_t division) {
  return Cat({Text("MThd"), Be32(6),
              {static_cast<uint8_t>(format >> 8), static_cast<uint8_t>(format),
               static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks),
               static_cast<uint8_t>(division >> 8), static_cast<uint8_t>(division)}});
}

Bytes Smf(uint16_t format, uint16_t division, const std::vector<Bytes>& chunks) {
  Bytes out = Header(format, static_cast<uint16_t>(chunks.size()), division);
  for (const Bytes& c : chunks) out.insert(out.end(), c.begin(), c.end());
  return out;
}

}  // namespace smf
