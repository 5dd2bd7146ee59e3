// The live tracks of a song ordered by their next event, for the builder's
// merge: the earliest first, the lowest index on a tie. A tournament tree
// over the track indices keeps the winner of every subtree, so a change of
// one track costs the tree's height, and an ended track leaves the tree.
//
// Pending ticks are kept as due ticks on one running clock: a merge that
// rebases every live track by the ticks written since the last one only
// moves that clock.
//
// Many tracks due at one tick (a black-MIDI chord) are swept in index order
// instead: while the winner's next event comes later, the next track due
// at that tick is looked for among the few leaves after it, and the tracks
// left behind are played up to the root together once the sweep ends. A
// sweep starts only where the tree shows a tie. The builder's own array of pending ticks is therefore
// exact for the track it reads and for the tracks these operations hand it;
// the others are brought up to date when they are handed over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Mdl_Midi {

class TrackMerge {
 public:
  // Every track live, track k with waits[k] pending ticks.
  void Start(const std::vector<int32_t>& waits);
  int32_t TrackCount() const { return count_; }
  bool Live(int32_t track) const {
    return track >= 0 && track < count_ && Leaf(track).due != kEnded;
  }

  // Rebases by the sent ticks written since the last merge; current, if
  // live, has waits[current] pending ticks counted from that merge. Returns
  // the earliest live track, whose waits entry it brings up to date, or -1.
  int32_t Earliest(int32_t current, int32_t sent, std::vector<int32_t>& waits);
  void End(int32_t track);
  // The first live track after track, the one just read, in index order,
  // wrapping round, with track itself tested last; track, if live, has
  // waits[track] pending ticks, as in Earliest. The track found has its
  // waits entry brought up to date. -1 if none is live.
  int32_t NextLive(int32_t track, std::vector<int32_t>& waits);

 private:
  struct Node {
    int64_t due;
    int32_t track;
  };
  static constexpr int64_t kEnded = INT64_MAX - 1;  // a tie's 1 added to it stays in range

  static const Node& Earlier(const Node& left, const Node& right);
  const Node& Leaf(int32_t track) const { return tree_[leaves_ + static_cast<size_t>(track)]; }
  Node& Leaf(int32_t track) { return tree_[leaves_ + static_cast<size_t>(track)]; }
  void Set(int32_t track, int64_t due);
  int32_t LeftmostLive(size_t node) const;
  // The track that follows current in a sweep, whose due tick is `due` now;
  // -1 when the sweep cannot tell.
  int32_t Swept(int32_t current, int64_t due);
  // Plays the leaves a sweep left behind up to the root; the sweep ends.
  void Settle();
  bool TiedAfter(int32_t track) const;  // with the tree exact

  std::vector<Node> tree_;  // node i has children 2i and 2i+1; the leaves start at leaves_
  size_t leaves_ = 0;
  int32_t count_ = 0;
  int64_t clock_ = 0;  // ticks rebased away so far: a live track waits due - clock_
  // A sweep: no live track is due before sweepDue_, none before sweepTrack_
  // at it, and sweepTrack_ was handed out last. The leaves are exact; the
  // nodes above the ones in unsettled_ are not.
  int64_t sweepDue_ = 0;
  int32_t sweepTrack_ = -1;  // -1: no sweep, the tree is exact
  std::vector<int32_t> unsettled_;
};

}  // namespace Mdl_Midi
