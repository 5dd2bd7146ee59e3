// The tree merge against a plain scan of every track, on random songs played
// the way the builder plays them: the same track read at every step, with
// the same pending ticks.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "engine/track_merge.h"

namespace enginetest {
namespace {

// One event of a track: whether it is written (and so adds its ticks to the
// sent ticks), and the delta time of the event after it.
struct Step {
  bool written;
  int32_t nextDelta;
};

struct Song {
  std::vector<int32_t> firstDeltas;
  std::vector<std::vector<Step>> tracks;  // the end of track follows the last step
};

// The merge as a scan of every track, rebasing each live one.
class ScanMerge {
 public:
  void Start(const std::vector<int32_t>& waits) { live_.assign(waits.size(), true); }
  int32_t Earliest(int32_t, int32_t sent, std::vector<int32_t>& waits) {
    int32_t chosen = -1;
    for (size_t k = 0; k < waits.size(); ++k) {
      if (!live_[k]) continue;
      waits[k] -= sent;
      if (chosen < 0 || waits[k] < waits[chosen]) chosen = static_cast<int32_t>(k);
    }
    return chosen;
  }
  void End(int32_t track) { live_[track] = false; }
  int32_t NextLive(int32_t track, std::vector<int32_t>&) {
    const auto n = static_cast<int32_t>(live_.size());
    for (int32_t step = 1; step <= n; ++step) {
      if (live_[(track + step) % n]) return (track + step) % n;
    }
    return -1;
  }

 private:
  std::vector<bool> live_;
};

// A read of the builder: the track and the pending ticks it was read with.
struct Read {
  int32_t track;
  int32_t wait;
  bool operator==(const Read&) const = default;
};

// Plays song passes times through, restarting as a repeat does.
template <typename Merge>
std::vector<Read> Play(const Song& song, int passes) {
  Merge merge;
  std::vector<Read> reads;
  for (int pass = 0; pass < passes; ++pass) {
    std::vector<int32_t> waits = pass == 0 ? song.firstDeltas
                                           : std::vector<int32_t>(song.tracks.size(), 0);
    std::vector<size_t> next(song.tracks.size(), 0);
    merge.Start(waits);
    int32_t current = 0;
    int32_t sent = 0;
    while (current >= 0) {
      if (waits[current] > 0) {
        current = merge.Earliest(current, sent, waits);
        sent = 0;
      }
      reads.push_back({current, waits[current]});
      const std::vector<Step>& steps = song.tracks[current];
      const Step* step = next[current] < steps.size() ? &steps[next[current]++] : nullptr;
      if (step && step->written) sent += waits[current];
      // Pending ticks beyond 32 bits end the track, as its end does.
      if (!step || int64_t{waits[current]} + step->nextDelta > INT32_MAX) {
        merge.End(current);
        current = merge.NextLive(current, waits);
        continue;
      }
      waits[current] += step->nextDelta;
    }
  }
  return reads;
}

Song RandomSong(std::mt19937& rng, int tracks, int maxEvents, const std::vector<int32_t>& deltas) {
  std::uniform_int_distribution<size_t> delta(0, deltas.size() - 1);
  std::uniform_int_distribution<int> events(0, maxEvents);
  std::bernoulli_distribution written(0.8);
  Song song;
  for (int t = 0; t < tracks; ++t) {
    song.firstDeltas.push_back(deltas[delta(rng)]);
    std::vector<Step> steps(static_cast<size_t>(events(rng)));
    for (Step& step : steps) step = {written(rng), deltas[delta(rng)]};
    song.tracks.push_back(steps);
  }
  return song;
}

TEST(TrackMerge, ReadsTheSameTracksAsAScanOfEveryTrack) {
  struct Case {
    const char* name;
    int tracks;
    int maxEvents;
    std::vector<int32_t> deltas;
  };
  const Case cases[] = {
      {"one track", 1, 50, {0, 1, 7}},
      {"few tracks, many ties", 3, 40, {0, 0, 1}},
      {"odd count, all ties", 17, 30, {0}},
      {"a power of two", 64, 20, {0, 1, 2, 96}},
      {"many tracks, some empty", 1000, 4, {0, 0, 1, 480}},
      {"long waits", 40, 30, {0, 1, INT32_MAX / 2, INT32_MAX}},
  };
  std::mt19937 rng(7);
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      const Song song = RandomSong(rng, c.tracks, c.maxEvents, c.deltas);
      const std::vector<Read> expected = Play<ScanMerge>(song, 2);
      const std::vector<Read> reads = Play<Mdl_Midi::TrackMerge>(song, 2);
      ASSERT_EQ(reads.size(), expected.size()) << c.name << ", round " << round;
      for (size_t i = 0; i < reads.size(); ++i) {
        ASSERT_EQ(reads[i], expected[i]) << c.name << ", round " << round << ", read " << i;
      }
    }
  }
}

// Moving on from a track that has not ended leaves it waiting with the ticks
// it had gathered, for a later merge to weigh.
TEST(TrackMerge, TrackLeftBeforeItsEndKeepsItsTicks) {
  Mdl_Midi::TrackMerge merge;
  std::vector<int32_t> waits = {0, 5, 9};
  merge.Start(waits);
  waits[0] = 7;  // read on from 0 ticks to 7
  ASSERT_EQ(merge.NextLive(0, waits), 1);
  merge.End(1);
  ASSERT_EQ(merge.NextLive(1, waits), 2);
  EXPECT_EQ(merge.Earliest(2, 0, waits), 0);
  EXPECT_EQ(waits[0], 7);
  merge.End(0);
  EXPECT_EQ(merge.NextLive(0, waits), 2);
  EXPECT_EQ(waits[2], 9);
  merge.End(2);
  EXPECT_EQ(merge.NextLive(2, waits), -1);
  EXPECT_EQ(merge.Earliest(2, 0, waits), -1);
}

}  // namespace
}  // namespace enginetest
