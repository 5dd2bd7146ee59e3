#include "engine/track_merge.h"

#include <algorithm>
#include <bit>

namespace Mdl_Midi {

// The left subtree holds the lower indices, so it wins a tie.
const TrackMerge::Node& TrackMerge::Earlier(const Node& left, const Node& right) {
  return right.due < left.due ? right : left;
}

void TrackMerge::Start(const std::vector<int32_t>& waits) {
  count_ = static_cast<int32_t>(waits.size());
  leaves_ = std::bit_ceil(std::max<size_t>(waits.size(), 1));
  clock_ = 0;
  tree_.assign(2 * leaves_, Node{kEnded, -1});
  for (size_t k = 0; k < waits.size(); ++k) {
    tree_[leaves_ + k] = Node{waits[k], static_cast<int32_t>(k)};
  }
  for (size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = Earlier(tree_[2 * i], tree_[2 * i + 1]);
}

// Plays the track's matches up to the root. The siblings on the way do not
// depend on each other, so their loads overlap; only the winner is carried.
void TrackMerge::Set(int32_t track, int64_t due) {
  size_t node = leaves_ + static_cast<size_t>(track);
  Node up{due, track};
  tree_[node] = up;
  for (; node > 1; node >>= 1) {
    const Node other = tree_[node ^ 1];
    // A left sibling wins a tie: for it, "earlier" is "not later". Selects, not
    // branches: which side wins is anyone's guess.
    const bool taken = other.due < up.due + static_cast<int64_t>(node & 1);
    up.due = taken ? other.due : up.due;
    up.track = taken ? other.track : up.track;
    tree_[node >> 1] = up;
  }
}

int32_t TrackMerge::Earliest(int32_t current, int32_t sent, std::vector<int32_t>& waits) {
  if (Live(current)) Set(current, clock_ + waits[current]);
  clock_ += sent;
  if (count_ == 0 || tree_[1].due == kEnded) return -1;
  const Node& first = tree_[1];
  waits[first.track] = static_cast<int32_t>(first.due - clock_);
  return first.track;
}

void TrackMerge::End(int32_t track) {
  if (Live(track)) Set(track, kEnded);
}

int32_t TrackMerge::LeftmostLive(size_t node) const {
  while (node < leaves_) {
    node *= 2;
    if (tree_[node].due == kEnded) ++node;
  }
  return static_cast<int32_t>(node - leaves_);
}

int32_t TrackMerge::NextLive(int32_t track, std::vector<int32_t>& waits) {
  if (Live(track)) Set(track, clock_ + waits[track]);  // left behind, it waits in the tree
  if (track < 0 || track >= count_ || tree_[1].due == kEnded) return -1;
  int32_t next = -1;
  for (size_t node = leaves_ + static_cast<size_t>(track); node > 1 && next < 0; node >>= 1) {
    if ((node & 1) == 0 && tree_[node + 1].due != kEnded) next = LeftmostLive(node + 1);
  }
  if (next < 0) next = LeftmostLive(1);  // wrapped round to the lowest live index
  waits[next] = static_cast<int32_t>(Leaf(next).due - clock_);
  return next;
}

}  // namespace Mdl_Midi
