// Each track of a pass read on its own up to a tick, for a seek far into a
// song: the notes, which the chase does not keep, are passed over without
// merging the tracks, and only the other events are kept, each with its
// place, for the builder to read in the merged song's order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

// An event kept: a channel message other than a note, as it is, or any other
// event, which the builder reads itself, by where it starts and the running
// status in force before it.
struct SkippedEvent {
  int64_t tick = 0;
  int32_t track = 0;
  int32_t pos = 0;
  int32_t tempo = -1;  // a tempo event's microseconds per quarter note
  uint8_t running = 0;
  uint8_t status = 0;
  uint8_t data[2] = {};  // a channel message's, as TrackEvent has them
};

class TrackSkip {
 public:
  struct Track {
    int32_t pos = 0;      // the next event, unread
    uint8_t running = 0;  // before it
    int64_t due = 0;      // its tick
    bool live = true;     // false once the track's end, or a fault, is read
  };

  // The tracks as the start of the pass in s leaves them.
  explicit TrackSkip(const PlayerState& s);

  // Reads every live track up to its first event at or after tick; the
  // events kept are added to Kept() in the merged order. False when a tick
  // comes beyond the 32-bit range, which the builder's ticks cannot hold.
  bool ReadTo(int64_t tick);
  std::vector<SkippedEvent>& Kept() { return kept_; }
  const std::vector<Track>& Tracks() const { return tracks_; }
  // The tick of the last note read, or -1.
  int64_t LastNote() const { return lastNote_; }
  bool AnyLive() const;

 private:
  bool ReadTrack(int32_t k, int64_t tick);

  const uint8_t* data_;
  std::vector<int32_t> ends_;
  std::vector<Track> tracks_;
  std::vector<SkippedEvent> kept_;
  int64_t lastNote_ = -1;
};

}  // namespace Mdl_Midi
