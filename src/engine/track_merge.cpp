#include "engine/track_merge.h"

#include <algorithm>
#include <bit>

namespace Mdl_Midi {

// The left subtree holds the lower indices, so it wins a tie.
const TrackMerge::Node& TrackMerge::Earlier(const Node& left, const Node& right) {
  return right.due < left.due ? right : left;
}

namespace {

// How many leaves after the last one a sweep looks at for the next track.
constexpr int32_t kSweepReach = 8;

}  // namespace

void TrackMerge::Start(const std::vector<int32_t>& waits) {
  count_ = static_cast<int32_t>(waits.size());
  leaves_ = std::bit_ceil(std::max<size_t>(waits.size(), 1));
  clock_ = 0;
  sweepTrack_ = -1;
  unsettled_.clear();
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

int32_t TrackMerge::Swept(int32_t current, int64_t due) {
  if (current != sweepTrack_ || due < sweepDue_) return -1;
  if (due == sweepDue_) return current;  // its run goes on
  const int32_t last = std::min(count_ - 1, current + kSweepReach);
  for (int32_t next = current + 1; next <= last; ++next) {
    if (Leaf(next).due != sweepDue_) continue;
    Leaf(current).due = due;
    unsettled_.push_back(current);
    return sweepTrack_ = next;
  }
  return -1;
}

// Whether a live track after track is due at its due tick, the earliest:
// some right sibling on the way up holds that tick as its subtree's.
bool TrackMerge::TiedAfter(int32_t track) const {
  const int64_t due = Leaf(track).due;
  for (size_t node = leaves_ + static_cast<size_t>(track); node > 1; node >>= 1) {
    if ((node & 1) == 0 && tree_[node + 1].due == due) return true;
  }
  return false;
}

// Few leaves are played up one by one, many by rebuilding every node.
void TrackMerge::Settle() {
  sweepTrack_ = -1;
  if (unsettled_.size() * static_cast<size_t>(std::bit_width(leaves_)) > leaves_) {
    for (size_t i = leaves_ - 1; i >= 1; --i) tree_[i] = Earlier(tree_[2 * i], tree_[2 * i + 1]);
  } else {
    for (const int32_t track : unsettled_) Set(track, Leaf(track).due);
  }
  unsettled_.clear();
}

int32_t TrackMerge::Earliest(int32_t current, int32_t sent, std::vector<int32_t>& waits) {
  const bool live = Live(current);
  int32_t first = live ? Swept(current, clock_ + waits[current]) : -1;
  if (first < 0) {
    Settle();
    if (live) Set(current, clock_ + waits[current]);
    if (count_ == 0 || tree_[1].due == kEnded) {
      clock_ += sent;
      return -1;
    }
    first = tree_[1].track;
    sweepDue_ = tree_[1].due;
    if (TiedAfter(first)) sweepTrack_ = first;  // a sweep is worth its looks
  }
  clock_ += sent;
  waits[first] = static_cast<int32_t>(Leaf(first).due - clock_);
  return first;
}

void TrackMerge::End(int32_t track) {
  Settle();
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
  Settle();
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
