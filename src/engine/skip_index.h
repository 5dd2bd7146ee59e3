// What a seek reads of each track, gathered by the scan that reads a song's
// facts when the song is to start past its beginning: every event the seek
// keeps, and the track's place every so many notes, so that the seek jumps
// to the last place short of its target instead of reading the track again.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mdl_Midi {

// An event a seek keeps: a channel message other than a note, as it is, or
// any other event, which the builder reads itself, by where it starts and the
// running status in force before it.
struct SkippedEvent {
  int64_t tick = 0;
  int32_t track = 0;
  int32_t pos = 0;
  int32_t tempo = -1;  // a tempo event's microseconds per quarter note
  uint8_t running = 0;
  uint8_t status = 0;
  uint8_t data[2] = {};  // a channel message's, as TrackEvent has them
};

// A track as a seek reads it: in front of an event.
struct TrackPlace {
  int32_t pos = 0;      // the next event, unread
  uint8_t running = 0;  // before it
  int64_t due = 0;      // its tick
  bool live = true;     // false once the track's end, or a fault, is read

  bool operator==(const TrackPlace&) const = default;
};

class SkipIndex {
 public:
  // A place every kStep notes of a track.
  static constexpr int32_t kStep = 64;

  // A live track's place, with ticks of 32 bits as the seek's are.
  struct Stop {
    int32_t pos = 0;
    int32_t due = 0;
    uint32_t kept = 0;      // how many of the track's kept events lie before it
    int32_t lastNote = -1;  // the tick of the track's last note before it, or -1
    uint8_t running = 0;

    TrackPlace Place() const { return {pos, running, due, true}; }
  };

  SkipIndex() = default;
  // For tracks tracks, holding no more than most kept events in all: beyond
  // that a song is mostly events a seek keeps, and the index would outgrow
  // it, so it holds nothing.
  SkipIndex(int32_t tracks, size_t most);

  // Room for the stops of track k, of bytes bytes, so that they are not
  // copied as they grow.
  void Expect(int32_t k, int64_t bytes);
  // Both for track k, in its order, only up to the 32-bit ticks a seek reads.
  void AddStop(int32_t k, const TrackPlace& place, int64_t lastNote);
  void Keep(const SkippedEvent& e);

  // False when it holds nothing, for want of room or of a scan.
  bool Usable() const { return !stops_.empty(); }
  size_t TrackCount() const { return stops_.size(); }
  const std::vector<Stop>& Stops(int32_t k) const { return stops_[static_cast<size_t>(k)]; }
  const std::vector<SkippedEvent>& Kept(int32_t k) const {
    return kept_[static_cast<size_t>(k)];
  }

 private:
  void Drop();

  std::vector<std::vector<Stop>> stops_;
  std::vector<std::vector<SkippedEvent>> kept_;
  size_t room_ = 0;  // kept events it may take yet
};

}  // namespace Mdl_Midi
