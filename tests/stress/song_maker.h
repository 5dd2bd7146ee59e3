// Standard MIDI Files built in memory, for the stress, fault and limit tests.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <random>
#include <vector>

#include "smf_bytes.h"

namespace songs {

using smf::Bytes;


// One track's events; Chunk() wraps them as an "MTrk" chunk.
class Track {
 public:
  Track& Event(uint32_t delta, std::initializer_list<uint8_t> bytes);
  Track& Tempo(uint32_t delta, uint32_t microsPerQuarter);
  Track& Reserve(size_t bytes);
  // With withEnd, an end-of-track event closes the events first.
  Bytes Chunk(bool withEnd = true) const;

 private:
  Bytes events_;
};

using smf::Header;
using smf::Smf;

// A track of n short notes on one key, the events `gap` ticks apart, after a
// set-tempo event when tempo is not 0: in running status, each note-off a
// note-on of velocity 0.
Bytes NoteTrack(uint8_t channel, int64_t n, uint32_t gap, uint32_t tempo = 0);

// A busy song of notes on several channels and tracks, with overlapping and
// repeated keys, sustain pedals, tempo changes, program changes and a SysEx.
// About `events` events, spaced 0..maxDelta ticks at 96 ticks a quarter.
Bytes RandomSong(std::mt19937& rng, int events, uint32_t maxDelta, int tracks);

}  // namespace songs
