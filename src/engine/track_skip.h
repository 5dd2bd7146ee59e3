// Each track of a pass read on its own up to a tick, for a seek far into a
// song: the notes, which the chase does not keep, are passed over without
// merging the tracks, and only the other events are kept, each with its
// place, for the builder to read in the merged song's order.
#pragma once

#include <cstdint>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/skip_index.h"
#include "engine/track_event.h"

namespace Mdl_Midi {

// Event e of track k, read at pos in the running status before it and due at
// tick, as a seek keeps it.
inline SkippedEvent KeptEvent(int64_t tick, int32_t k, int32_t pos, uint8_t running,
                              const TrackEvent& e) {
  return {tick, k, pos, e.IsMeta(kTempoEvent) ? e.tempo : -1, running, e.status,
          {e.data[0], e.data[1]}};
}

class TrackSkip {
 public:
  using Track = TrackPlace;

  // The tracks as the start of the pass in s leaves them. With an index of
  // that pass (borrowed; it must outlive the skip), each track jumps ahead
  // over what the index read of it already.
  explicit TrackSkip(const PlayerState& s, const SkipIndex* index = nullptr);

  // Reads every live track up to its first event at or after tick; the
  // events kept are added to Kept() in the merged order. False when a tick
  // comes beyond the 32-bit range, which the builder's ticks cannot hold.
  bool ReadTo(int64_t tick);
  std::vector<SkippedEvent>& Kept() { return kept_; }
  const std::vector<Track>& Tracks() const { return tracks_; }
  // The tick of the last note read, or -1.
  int64_t LastNote() const { return lastNote_; }
  bool AnyLive() const;
  // Whether it reads with an index.
  bool Indexed() const { return index_ != nullptr; }

 private:
  bool ReadTrack(int32_t k, int64_t tick);
  void JumpAhead(int32_t k, int64_t tick);

  const uint8_t* data_;
  const SkipIndex* index_;  // borrowed; null when there is none for this pass
  std::vector<int32_t> ends_;
  std::vector<Track> tracks_;
  std::vector<SkippedEvent> kept_;
  int64_t lastNote_ = -1;
};

}  // namespace Mdl_Midi
