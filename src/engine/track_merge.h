// The live tracks of a song ordered by their next event, for the builder's
// merge: the earliest first, the lowest index on a tie. A tournament tree
// over the track indices keeps the winner of every subtree, so a change of
// one track costs the tree's height, and an ended track leaves the tree.
//
// Pending ticks are kept as due ticks on one running clock: a merge that
// rebases every live track by the ticks written since the last one only
// moves that clock. The builder's own array of pending ticks is therefore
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
  void Set(int32_t track, int64_t due);
  int32_t LeftmostLive(size_t node) const;

  std::vector<Node> tree_;  // node i has children 2i and 2i+1; the leaves start at leaves_
  size_t leaves_ = 0;
  int32_t count_ = 0;
  int64_t clock_ = 0;  // ticks rebased away so far: a live track waits due - clock_
};

}  // namespace Mdl_Midi
