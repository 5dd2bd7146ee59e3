// The order a playlist plays in, and what its end does: the list's own
// order, or shuffled, a new random order of the whole list for each round,
// every entry once.
//
// Threads: the engine's thread only, as the player's.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <random>
#include <vector>

#include "engine/player_types.h"

namespace Mdl_Midi {

// "Off", "One" or "All", in any case; any other name gives nothing.
std::optional<RepeatMode> RepeatModeNamed(const QString& name);
QString RepeatModeName(RepeatMode mode);

class ListOrder {
 public:
  bool Shuffled() const { return shuffled_; }
  // On: a new round that starts with current, which goes on playing; off:
  // the list's own order.
  void Shuffle(bool on, const QStringList& list, int32_t current);
  // The entry to play when current has ended. Past the round's last: the
  // next round's first, when wrap, else -1.
  int32_t After(const QStringList& list, int32_t current, bool wrap);
  // The entry step places from current (back when negative), the round
  // taken as a ring, so that a step back and one on lead where they began.
  int32_t Step(const QStringList& list, int32_t current, int32_t step);

 private:
  // Where current stands in the round; a list other than the round's (one
  // made anew, or changed) gets a new round from current.
  size_t Place(const QStringList& list, int32_t current);
  // A random round of count entries, first at its start (-1: any).
  void NewRound(int32_t count, int32_t first);

  bool shuffled_ = false;
  std::vector<int32_t> round_;  // the entries of FileList in the round's order
  // The round before, while its last entry, read to its end ahead, still plays.
  std::vector<int32_t> endedRound_;
  int32_t endedLast_ = -1;
  QStringList roundList_;       // the list the round was made for
  std::mt19937 random_{std::random_device{}()};
};

}  // namespace Mdl_Midi
