#include "engine/track_skip.h"

#include <algorithm>

#include "engine/song_bytes.h"
#include "engine/track_event.h"

namespace Mdl_Midi {

namespace {

// An index is of this pass when it starts every track where the pass does:
// a repeat starts them with no pending ticks, which the scan never saw.
bool IndexFits(const SkipIndex* index, const std::vector<TrackPlace>& tracks) {
  if (index == nullptr || !index->Usable() || index->TrackCount() != tracks.size()) return false;
  for (size_t k = 0; k < tracks.size(); ++k) {
    const auto& stops = index->Stops(static_cast<int32_t>(k));
    if (!stops.empty() && !(stops.front().Place() == tracks[k])) return false;
  }
  return true;
}

}  // namespace

TrackSkip::TrackSkip(const PlayerState& s, const SkipIndex* index) : data_(Bytes(s.SongData)) {
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    ends_.push_back(static_cast<int32_t>(std::min<int64_t>(s.TrackEnd[k], s.SongData.size())));
    tracks_.push_back(Track{s.TrackPos[k], s.TrackStatus[k], s.TrackWait[k], s.TrackPos[k] >= 0});
  }
  index_ = IndexFits(index, tracks_) ? index : nullptr;
}

bool TrackSkip::AnyLive() const {
  return std::any_of(tracks_.begin(), tracks_.end(), [](const Track& t) { return t.live; });
}

bool TrackSkip::ReadTo(int64_t tick) {
  std::vector<size_t> runs;  // where each track's events start, the tracks in index order
  for (int32_t k = 0; k < static_cast<int32_t>(tracks_.size()); ++k) {
    runs.push_back(kept_.size());
    if (!tracks_[k].live) continue;
    if (index_) JumpAhead(k, tick);
    if (!ReadTrack(k, tick)) return false;
  }
  runs.push_back(kept_.size());
  // Each run is in order already: neighbours merged pairwise keep a lower
  // track's events first on a tie.
  const auto at = [this](size_t i) { return kept_.begin() + static_cast<std::ptrdiff_t>(i); };
  const auto earlier = [](const SkippedEvent& a, const SkippedEvent& b) { return a.tick < b.tick; };
  for (size_t width = 1; width + 1 < runs.size(); width *= 2) {
    for (size_t i = 0; i + width + 1 < runs.size(); i += 2 * width) {
      const size_t end = std::min(i + 2 * width, runs.size() - 1);
      std::inplace_merge(at(runs[i]), at(runs[i + width]), at(runs[end]), earlier);
    }
  }
  return true;
}

// To the index's last stop before tick, when that is ahead of the track:
// reading on from there keeps and meets what reading up to it would have.
void TrackSkip::JumpAhead(int32_t k, int64_t tick) {
  const std::vector<SkipIndex::Stop>& stops = index_->Stops(k);
  const auto next = std::partition_point(
      stops.begin(), stops.end(), [tick](const SkipIndex::Stop& s) { return s.due < tick; });
  if (next == stops.begin()) return;
  const SkipIndex::Stop& stop = *std::prev(next);
  Track& t = tracks_[static_cast<size_t>(k)];
  if (stop.pos <= t.pos) return;
  // The track's kept events lie in file order: those behind it are taken.
  const std::vector<SkippedEvent>& kept = index_->Kept(k);
  const auto from = std::partition_point(
      kept.begin(), kept.end(), [&t](const SkippedEvent& e) { return e.pos < t.pos; });
  kept_.insert(kept_.end(), from, kept.begin() + static_cast<std::ptrdiff_t>(stop.kept));
  t = stop.Place();
  lastNote_ = std::max<int64_t>(lastNote_, stop.lastNote);
}

// A fault ends the track as it does in play: an event cut off is not read,
// a delta cut off behind a whole event ends the track after it.
bool TrackSkip::ReadTrack(int32_t k, int64_t tick) {
  Track& t = tracks_[static_cast<size_t>(k)];
  SongCursor track(data_, ends_[static_cast<size_t>(k)], t.pos);
  try {
    while (t.due < tick) {
      const uint8_t running = t.running;
      const auto at = static_cast<int32_t>(track.Pos());
      // Notes and key pressure move the song's clock and nothing else.
      if (ReadNote(track, t.running)) {
        lastNote_ = std::max(lastNote_, t.due);
      } else {
        const TrackEvent e = ReadEvent(track, t.running);
        if (e.IsMeta(kEndOfTrack)) {
          t.live = false;
          return true;
        }
        kept_.push_back(KeptEvent(t.due, k, at, running, e));
      }
      t.due += track.ReadVarLen();
      t.pos = static_cast<int32_t>(track.Pos());
      if (t.due > INT32_MAX) return false;
    }
  } catch (const ReadFault&) {
    t.live = false;
  }
  return true;
}

}  // namespace Mdl_Midi
