// The song fuzzer's clock: the player on the synchronous clock sends the same
// messages at the same times, and starts the same songs, as on the threaded
// virtual clock, in each of the fuzzer's ways of playing.
#include <gtest/gtest.h>

#include <random>

#include "engine_harness.h"
#include "song_maker.h"

namespace stress {
namespace {

struct Played {
  std::vector<std::string> sent[2];
  std::vector<int32_t> codes;  // PlayMidi's, for each song started
};

Played PlayTwice(midi::ClockMode clock, const songs::Bytes& song, int tempo, bool alone) {
  harness::EngineHarness rig(clock);
  rig.view.tempo = tempo;
  rig.view.songsToPlay = 2;
  const QString path = rig.Write(song);
  EXPECT_EQ(rig.PlayList(alone ? QStringList{path} : QStringList{path, path}), 0);
  EXPECT_TRUE(rig.RunToIdle());
  rig.Stop();
  Played played{{rig.Sent(0), rig.Sent(1)}, {}};
  for (const auto& result : rig.view.results) played.codes.push_back(result.second);
  return played;
}

TEST(SynchronousClock, PlaysAsTheThreadedVirtualClock) {
  std::mt19937 rng(1220);
  const songs::Bytes songs[] = {songs::RandomSong(rng, 60, 3, 1), songs::RandomSong(rng, 3000, 1, 5),
                                songs::RandomSong(rng, 8000, 0, 16)};
  for (const songs::Bytes& song : songs) {
    for (const bool alone : {true, false}) {
      for (const int tempo : {10, 100, 200}) {
        SCOPED_TRACE(std::to_string(song.size()) + " bytes" + (alone ? " alone" : " twice") +
                     " at " + std::to_string(tempo));
        const Played threaded = PlayTwice(midi::ClockMode::Virtual, song, tempo, alone);
        const Played synchronous = PlayTwice(midi::ClockMode::Synchronous, song, tempo, alone);
        ASSERT_FALSE(threaded.sent[0].empty());
        EXPECT_EQ(synchronous.sent[0], threaded.sent[0]);
        EXPECT_EQ(synchronous.sent[1], threaded.sent[1]);
        EXPECT_EQ(synchronous.codes, threaded.codes);
      }
    }
  }
}

}  // namespace
}  // namespace stress
