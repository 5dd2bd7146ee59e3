/*
 * Files stops and kept events per track, each stop noting how many events were kept before it, so
 * the two must be added interleaved in track order.
 */
#include "engine/skip_index.h"

#include <climits>

namespace Mdl_Midi {

SkipIndex::SkipIndex(int32_t tracks, size_t most)
    : stops_(static_cast<size_t>(tracks)), kept_(static_cast<size_t>(tracks)), room_(most) {}

// An event takes two bytes at least: a delta and a data byte in running status.
void SkipIndex::Expect(int32_t k, int64_t bytes) {
  if (!Usable()) return;
  // At most one stop per 128 bytes, and one for the track's start: 1280 bytes reserve 11.
  stops_[static_cast<size_t>(k)].reserve(static_cast<size_t>(bytes / (2 * kStep) + 1));
}

void SkipIndex::AddStop(int32_t k, const TrackPlace& place, int64_t lastNote) {
  if (!Usable() || place.due > INT32_MAX) return;
  stops_[static_cast<size_t>(k)].push_back(
      {place.pos, static_cast<int32_t>(place.due),
       static_cast<uint32_t>(kept_[static_cast<size_t>(k)].size()), static_cast<int32_t>(lastNote),
       place.running});
}

void SkipIndex::Keep(const SkippedEvent& e) {
  if (!Usable() || e.tick > INT32_MAX) return;
  if (room_ == 0) {
    // An event beyond the room empties the whole index; Usable() is false from then on, so later
    // calls add nothing.
    Drop();
    return;
  }
  --room_;
  kept_[static_cast<size_t>(e.track)].push_back(e);
}

void SkipIndex::Drop() {
  stops_.clear();
  stops_.shrink_to_fit();
  kept_.clear();
  kept_.shrink_to_fit();
}

}  // namespace Mdl_Midi
