/*
 * Picks the playlist entry to play next, in list order or along a shuffled round of entry numbers.
 * When shuffled, Place finds the current entry in the round, drawing a new one if the list has
 * changed. After may draw the next round while the song that ended the last one still plays, so it
 * keeps the old round for Step to go back into.
 */
#include "engine/list_order.h"

#include <algorithm>
#include <numeric>

namespace Mdl_Midi {

namespace {

// In the order of RepeatMode's values, as an index here is cast to the mode and back.
const QString kRepeatNames[] = {QStringLiteral("Off"), QStringLiteral("One"),
                                QStringLiteral("All")};

// count must be above 0. A negative entry leaves a negative remainder, hence the second %: -1 with
// count 5 gives -1 + 5 = 4.
int32_t Wrapped(int64_t entry, int32_t count) {
  return static_cast<int32_t>((entry % count + count) % count);
}

}  // namespace

std::optional<RepeatMode> RepeatModeNamed(const QString& name) {
  for (size_t i = 0; i < std::size(kRepeatNames); ++i) {
    if (name.compare(kRepeatNames[i], Qt::CaseInsensitive) == 0)
      return static_cast<RepeatMode>(i);
  }
  return std::nullopt;
}

QString RepeatModeName(RepeatMode mode) { return kRepeatNames[static_cast<size_t>(mode)]; }

void ListOrder::Shuffle(bool on, const QStringList& list, int32_t current) {
  shuffled_ = on;
  endedLast_ = -1;
  round_.clear();
  roundList_.clear();
  if (on && !list.isEmpty()) Place(list, current);
}

int32_t ListOrder::After(const QStringList& list, int32_t current, bool wrap) {
  const auto count = static_cast<int32_t>(list.size());
  if (count == 0) return -1;
  if (!shuffled_) {
    if (current + 1 >= count && !wrap) return -1;
    return Wrapped(int64_t{current} + 1, count);
  }
  endedLast_ = -1;
  const size_t place = Place(list, current);
  if (place + 1 < round_.size()) return round_[place + 1];
  if (!wrap) return -1;
  endedRound_ = round_;
  endedLast_ = current;
  NewRound(count, -1);
  // The next round does not start with the song that ended this one.
  if (count > 1 && round_.front() == current) {
    // Drawn from 1 up, so the swap is sure to move current off the front.
    std::uniform_int_distribution<size_t> later(1, round_.size() - 1);
    std::swap(round_.front(), round_[later(random_)]);
  }
  return round_.front();
}

int32_t ListOrder::Step(const QStringList& list, int32_t current, int32_t step) {
  const auto count = static_cast<int32_t>(list.size());
  if (count == 0) return -1;
  if (!shuffled_) return Wrapped(int64_t{current} + step, count);
  // From the ended round's last, still playing: back into that round, on into the next.
  const bool fromEnded = current == endedLast_ && endedRound_.size() == round_.size();
  endedLast_ = -1;
  // current stands just before the new round, so step 1 gives index 0.
  if (fromEnded && step > 0) return round_[static_cast<size_t>(Wrapped(int64_t{step} - 1, count))];
  // Place now finds current at the old round's end, and step -1 gives the entry before it.
  if (fromEnded) round_ = endedRound_;
  const size_t place = Place(list, current);
  return round_[static_cast<size_t>(Wrapped(static_cast<int64_t>(place) + step, count))];
}

size_t ListOrder::Place(const QStringList& list, int32_t current) {
  const auto count = static_cast<int32_t>(list.size());
  current = Wrapped(current, count);
  if (list != roundList_ || round_.size() != static_cast<size_t>(count)) {
    roundList_ = list;
    NewRound(count, current);
  }
  const auto at = std::find(round_.begin(), round_.end(), current);
  return static_cast<size_t>(at - round_.begin());
}

void ListOrder::NewRound(int32_t count, int32_t first) {
  round_.resize(static_cast<size_t>(count));
  std::iota(round_.begin(), round_.end(), 0);
  std::shuffle(round_.begin(), round_.end(), random_);
  // A swap keeps each entry in the round once; first must be below count to be found.
  if (first >= 0) std::iter_swap(round_.begin(), std::find(round_.begin(), round_.end(), first));
}

}  // namespace Mdl_Midi
