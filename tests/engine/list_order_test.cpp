// How the playlist goes on at a song's end and at a step: repeat off, one or
// all, in the list's order or shuffled.
#include <gmock/gmock.h>

#include <algorithm>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Mdl_Midi::PlayStatus;
using Mdl_Midi::RepeatMode;

class ListOrderTest : public EngineTest {
 protected:
  // count one-note songs of 96 ticks, a.mid, b.mid, ...
  QStringList Songs(int count) {
    QStringList paths;
    for (int i = 0; i < count; ++i) {
      const auto key = static_cast<uint8_t>(0x3C + i);
      paths << Write(Song({0x00, 0x90, key, 0x64, 0x60, 0x80, key, 0x00}),
                     QString(QChar('a' + i)) + QStringLiteral(".mid"));
    }
    return paths;
  }
  // The entries in the order they started.
  QStringList Started() const {
    QStringList started;
    for (const auto& [path, code] : view.results) started << path;
    return started;
  }
};

TEST_F(ListOrderTest, TheRepeatModeDecidesWhatTheListsEndDoes) {
  struct Case {
    const char* name;
    RepeatMode mode;
    int entries;
    int start;
    std::vector<int> started;  // by entry, until the view ends playback after 5 songs
    bool stops;                // by itself, at the list's end
  };
  const Case cases[] = {
      {"off: once from the entry chosen, then stop", RepeatMode::Off, 3, 1, {1, 2}, true},
      {"off: a single entry plays once", RepeatMode::Off, 1, 0, {0}, true},
      {"one: the entry repeats", RepeatMode::One, 3, 1, {1}, false},
      {"all: the list wraps", RepeatMode::All, 3, 1, {1, 2, 0, 1, 2}, false},
      {"all: a single entry repeats", RepeatMode::All, 1, 0, {0}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetView();
    view.songsToPlay = 5;
    player.SetRepeat(c.mode);
    const QStringList paths = Songs(c.entries);
    ASSERT_EQ(PlayList(paths, c.start), 0);
    ASSERT_TRUE(RunToIdle(100));
    QStringList expected;
    for (int entry : c.started) expected << paths[entry];
    EXPECT_EQ(Started(), expected);
    EXPECT_EQ(view.songsEnded, c.stops ? static_cast<int>(c.started.size()) : 5);
    EXPECT_EQ(player.Status() == PlayStatus::Stopped, c.stops);
    EXPECT_EQ(view.caption == QStringLiteral("Tavik"), c.stops);
    Stop();
  }
}

TEST_F(ListOrderTest, ShuffledRoundsPlayEveryEntryOnceTheCurrentOneFirst) {
  constexpr int kEntries = 5;
  constexpr int kRounds = 4;
  view.songsToPlay = kEntries * kRounds;
  const QStringList paths = Songs(kEntries);
  player.SetShuffle(true);
  ASSERT_EQ(PlayList(paths, 2), 0);
  ASSERT_TRUE(RunToIdle(1000));
  const QStringList started = Started();
  ASSERT_EQ(started.size(), kEntries * kRounds);
  EXPECT_EQ(started.front(), paths[2]);
  QStringList sorted = paths;
  bool shuffled = false;
  for (int round = 0; round < kRounds; ++round) {
    const QStringList played = started.mid(round * kEntries, kEntries);
    QStringList each = played;
    each.sort();
    EXPECT_EQ(each, sorted) << "round " << round;
    shuffled = shuffled || played != paths;
    // No entry plays twice in a row across two rounds.
    if (round > 0) EXPECT_NE(played.front(), started[round * kEntries - 1]) << "round " << round;
  }
  EXPECT_TRUE(shuffled);
}

TEST_F(ListOrderTest, StepsWalkTheShuffledRoundAndOffStopsAtItsLast) {
  view.songsToPlay = 100;
  const QStringList paths = Songs(4);
  player.SetShuffle(true);
  player.SetRepeat(RepeatMode::Off);
  ASSERT_EQ(PlayList(paths, 0), 0);
  // Back from the round's first is its last, and on from there its first again.
  player.StepEntry(-1);
  const QString last = view.results.back().first;
  player.StepEntry(1);
  EXPECT_EQ(view.results.back().first, paths[0]);
  QStringList round{paths[0]};
  for (int i = 0; i < 3; ++i) {
    player.StepEntry(1);
    round << view.results.back().first;
  }
  EXPECT_EQ(round.back(), last);
  QStringList each = round;
  each.sort();
  EXPECT_EQ(each, paths);
  // The round's last ends the list.
  ASSERT_TRUE(RunToIdle(100));
  EXPECT_EQ(player.Status(), PlayStatus::Stopped);
  EXPECT_EQ(view.results.back().first, last);
}

// A short song's end is read ahead, at its start: the round's last has then
// made the next round, yet steps back from it walk the round it ends.
TEST_F(ListOrderTest, StepsBackFromTheRoundsLastWalkTheRoundItEnds) {
  view.songsToPlay = 1000;
  const QStringList paths = Songs(4);
  player.SetShuffle(true);
  ASSERT_EQ(PlayList(paths, 0), 0);
  for (int trial = 0; trial < 10; ++trial) {
    SCOPED_TRACE(trial);
    QStringList round{view.results.back().first};
    for (int i = 0; i < 3; ++i) {
      player.StepEntry(1);
      round << view.results.back().first;
    }
    for (int i = 2; i >= 0; --i) {
      player.StepEntry(-1);
      EXPECT_EQ(view.results.back().first, round[i]);
    }
    for (int i = 0; i < 3; ++i) player.StepEntry(1);
    player.StepEntry(1);  // on from the last: the next round's first
    EXPECT_NE(view.results.back().first, round.back());
  }
}

}  // namespace
}  // namespace enginetest
