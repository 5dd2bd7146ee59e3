/*
 * Builds Standard MIDI Files in memory for the tests. A Track gathers delta times and raw event
 * bytes, Chunk wraps them with a header and length, and Smf joins the chunks into a file. Event
 * bytes go in unchecked, so callers can use running status but must keep the stream valid
 * themselves.
 */
#include "song_maker.h"

namespace songs {

Track& Track::Event(uint32_t delta, std::initializer_list<uint8_t> bytes) {
  smf::AppendVlq(events_, delta);
  events_.insert(events_.end(), bytes);
  return *this;
}

Track& Track::Tempo(uint32_t delta, uint32_t microsPerQuarter) {
  // The tempo is 24 bits, high byte first: 500000 is written as 07 A1 20.
  return Event(delta, {0xFF, 0x51, 0x03, uint8_t(microsPerQuarter >> 16),
                       uint8_t(microsPerQuarter >> 8), uint8_t(microsPerQuarter)});
}

Track& Track::Reserve(size_t bytes) {
  events_.reserve(bytes);
  return *this;
}

Bytes Track::Chunk(bool withEnd) const {
  Bytes out{'M', 'T', 'r', 'k'};
  out.reserve(events_.size() + 12);
  // The length counts the four end-of-track bytes when they are added, but not the eight bytes of
  // tag and length.
  const Bytes length = smf::Be32(uint32_t(events_.size() + (withEnd ? 4 : 0)));
  out.insert(out.end(), length.begin(), length.end());
  out.insert(out.end(), events_.begin(), events_.end());
  if (withEnd) out.insert(out.end(), {0x00, 0xFF, 0x2F, 0x00});
  return out;
}

Bytes NoteTrack(uint8_t channel, int64_t n, uint32_t gap, uint32_t tempo) {
  Track track;
  // Six bytes a note holds while gap is below 128: two events, each a one-byte delta, key and
  // velocity.
  track.Reserve(size_t(n) * 6 + 24);
  if (tempo != 0) track.Tempo(0, tempo);
  // Only this first event carries a status byte; the rest rely on running status, and velocity 0
  // ends each note. One note is written even when n is 0.
  track.Event(gap, {uint8_t(0x90 | channel), 60, 100}).Event(gap, {60, 0});
  for (int64_t i = 1; i < n; ++i) track.Event(gap, {60, 100}).Event(gap, {60, 0});
  return track.Chunk();
}

Bytes RandomSong(std::mt19937& rng, int events, uint32_t maxDelta, int tracks) {
  std::uniform_int_distribution<uint32_t> delta(0, maxDelta);
  std::uniform_int_distribution<int> percent(0, 99);
  std::uniform_int_distribution<int> key(36, 40);  // few keys, so that notes overlap
  std::vector<Bytes> chunks;
  for (int t = 0; t < tracks; ++t) {
    Track track;
    const auto channel = uint8_t(t % 16);
    // The length byte 05 includes the closing F7.
    if (t == 0) track.Event(0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7});
    track.Event(0, {uint8_t(0xC0 | channel), uint8_t(t * 7 % 128)});
    // Integer division drops the remainder: 10 events over 3 tracks gives 3 each.
    for (int i = 0; i < events / tracks; ++i) {
      const int roll = percent(rng);
      const auto k = uint8_t(key(rng));
      if (roll < 45) {
        track.Event(delta(rng), {uint8_t(0x90 | channel), k, 100});
      } else if (roll < 85) {
        // Half the note-offs as note-ons of velocity 0.
        track.Event(delta(rng), roll < 65 ? std::initializer_list<uint8_t>{uint8_t(0x80 | channel), k, 64}
                                          : std::initializer_list<uint8_t>{uint8_t(0x90 | channel), k, 0});
      } else if (roll < 93) {
        track.Event(delta(rng), {uint8_t(0xB0 | channel), 64, uint8_t(roll < 89 ? 127 : 0)});
      } else if (roll < 97) {
        // Ranges from 60000 to 1050000 microseconds per quarter.
        track.Tempo(delta(rng), 60000 + uint32_t(percent(rng)) * 10000);
      } else {
        track.Event(delta(rng), {uint8_t(0xE0 | channel), 0, uint8_t(roll)});
      }
    }
    chunks.push_back(track.Chunk());
  }
  return Smf(tracks > 1 ? 1 : 0, 96, chunks);
}

}  // namespace songs
