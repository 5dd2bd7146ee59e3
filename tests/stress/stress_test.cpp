// Thousands of commands at random moments while songs play: Play, Stop,
// device change, tempo change and playlist changes, on the real and the
// virtual clock. Afterwards nothing may be left sounding, and no command or
// wait may have hung.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <random>
#include <thread>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "song_maker.h"

namespace stress {
namespace {

using namespace std::chrono_literals;

// Runs body on a thread of its own, which becomes the engine's thread; a body
// still running after the deadline has deadlocked, and ends the program.
void WithinDeadline(std::chrono::seconds deadline, const std::function<void()>& body) {
  auto done = std::async(std::launch::async, body);
  if (done.wait_for(deadline) == std::future_status::timeout) {
    std::fprintf(stderr, "stress: still running after %llds: deadlock\n",
                 static_cast<long long>(deadline.count()));
    std::abort();
  }
  done.get();
}

struct Counts {
  int commands = 0, calls = 0, plays = 0, failures = 0;
};

// The songs: short ones so that songs end and change often, and longer ones
// that span several buffers. At 96 ticks a quarter and the songs' tempos a
// tick lasts 0.6 to 11 ms.
QStringList MakeSongs(harness::EngineHarness& rig, std::mt19937& rng) {
  QStringList paths;
  const struct {
    int events;
    uint32_t maxDelta;
    int tracks;
  } kinds[] = {{40, 2, 1}, {120, 1, 3}, {900, 1, 4}, {2500, 0, 16}, {1500, 3, 2}};
  int n = 0;
  for (const auto& k : kinds) {
    paths << rig.Write(songs::RandomSong(rng, k.events, k.maxDelta, k.tracks),
                       QStringLiteral("song%1.mid").arg(n++));
  }
  return paths;
}

QStringList SomeOf(const QStringList& songs, std::mt19937& rng) {
  std::uniform_int_distribution<qsizetype> pick(0, songs.size() - 1);
  QStringList list;
  for (int n = std::uniform_int_distribution<int>(1, 4)(rng); n > 0; --n) list << songs[pick(rng)];
  return list;
}

void Play(Mdl_Midi::Player& player, Counts& counts, int index) {
  player.FileIndex = index;
  ++counts.plays;
  const int32_t code = player.PlayMidi(player.FileList.at(index));
  if (code != 0) ++counts.failures;
}

// One command at random, as the window's handlers give them.
void RandomCommand(harness::EngineHarness& rig, const QStringList& songs, std::mt19937& rng,
                   Counts& counts) {
  std::uniform_int_distribution<int> entry(0, int(rig.player.FileList.size()) - 1);
  switch (std::uniform_int_distribution<int>(0, 5)(rng)) {
    case 0:  // Play
      Play(rig.player, counts, entry(rng));
      break;
    case 1:  // Stop
      rig.player.StopPlay();
      break;
    case 2:  // another device
      rig.player.StopPlay();
      rig.player.DeviceIndex = std::uniform_int_distribution<int>(0, 2)(rng);
      Play(rig.player, counts, rig.player.FileIndex);
      break;
    case 3:  // the tempo slider
      rig.view.tempo = std::uniform_int_distribution<int>(10, 200)(rng);
      rig.player.KGTempoSet();
      break;
    case 4:  // a new playlist, as a drop or the file dialog gives it
      rig.player.FileList = SomeOf(songs, rng);
      Play(rig.player, counts, 0);
      break;
    default:  // several song changes with no buffer in between
      for (int n = 0; n < 4; ++n) Play(rig.player, counts, entry(rng));
      break;
  }
  ++counts.commands;
}

void Stress(midi::ClockMode clock, int commands, std::chrono::microseconds maxPause,
            uint32_t seed) {
  harness::EngineHarness rig(clock);
  std::mt19937 rng(seed);
  const QStringList songs = MakeSongs(rig, rng);
  Counts counts;
  WithinDeadline(120s, [&] {
    rig.player.FileList = songs;
    std::uniform_int_distribution<int64_t> pause(0, maxPause.count());
    for (int i = 0; i < commands; ++i) {
      counts.calls += rig.RunFor(std::chrono::microseconds(pause(rng)));
      RandomCommand(rig, songs, rng, counts);
    }
    rig.Stop();
  });
  std::printf("[ stress ] %d commands, %d PlayMidi (%d failed), %d buffer-done calls, %zu messages\n",
              counts.commands, counts.plays, counts.failures, counts.calls, rig.Messages());
  EXPECT_EQ(counts.failures, 0);
  EXPECT_EQ(StateOf(rig.player).hStream, 0u);
  EXPECT_EQ(rig.Hanging(), "");
  EXPECT_GT(counts.calls, commands / 4) << "the songs hardly played";
}

// Short notes on one channel, their events a tick (0.625 ms) apart; a buffer
// holds 266 notes.
songs::Bytes Notes(uint8_t channel, int count) {
  return songs::Smf(0, 96, {songs::NoteTrack(channel, count, 1, 60000)});
}

bool OnChannel(const midi::LoggedMessage& m, int channel) {
  return !m.bytes.empty() && m.bytes[0] >= 0x80 && m.bytes[0] < 0xF0 && (m.bytes[0] & 0x0F) == channel;
}

// The stop comes while the song's last buffer (of 133 notes) plays, after the builder has
// set the change to the next entry: the stop cancels the change, and the next
// Play starts that entry.
void StopInTheLastBuffer(midi::ClockMode clock, std::chrono::microseconds into) {
  harness::EngineHarness rig(clock);
  const QStringList list = {rig.Write(Notes(0, 665), "first.mid"), rig.Write(Notes(1, 100), "second.mid")};
  WithinDeadline(60s, [&] {
    ASSERT_EQ(rig.PlayList(list), 0);
    while (!rig.player.NextPending) ASSERT_TRUE(rig.queue.RunOne(10s));
    std::this_thread::sleep_for(into);
    rig.player.StopPlay();
    rig.RunFor(100ms);
  });
  EXPECT_EQ(rig.player.FileIndex, 1);
  EXPECT_EQ(StateOf(rig.player).hStream, 0u);
  EXPECT_EQ(rig.Hanging(), "");
  for (const midi::LoggedMessage& m : rig.logs[0]->messages()) ASSERT_FALSE(OnChannel(m, 1));

  rig.view.songsToPlay = rig.view.songsEnded + 1;
  ASSERT_EQ(rig.player.PlayMidi(rig.player.FileList.at(rig.player.FileIndex)), 0);
  ASSERT_TRUE(rig.RunToIdle());
  rig.Stop();
  const auto messages = rig.logs[0]->messages();
  ASSERT_FALSE(messages.empty());
  EXPECT_TRUE(OnChannel(messages.back(), 1));
  EXPECT_EQ(rig.Hanging(), "");
}

TEST(Stress, StopInTheLastBufferWithASongChangePendingOnTheVirtualClock) {
  StopInTheLastBuffer(midi::ClockMode::Virtual, 0us);
}

TEST(Stress, StopInTheLastBufferWithASongChangePendingOnTheRealClock) {
  for (const auto into : {0us, 30000us, 70000us}) StopInTheLastBuffer(midi::ClockMode::Real, into);
}

// Entries of one buffer each, changing every few milliseconds: each pass
// plays them in playlist order, and the last pass ends with nothing sounding.
TEST(Stress, SongChangesInQuickSuccession) {
  for (const midi::ClockMode clock : {midi::ClockMode::Virtual, midi::ClockMode::Real}) {
    harness::EngineHarness rig(clock);
    QStringList list;
    for (uint8_t i = 0; i < 5; ++i) list << rig.Write(Notes(i, 16), QStringLiteral("s%1.mid").arg(i));
    WithinDeadline(60s, [&] {
      ASSERT_EQ(rig.PlayList(list), 0);
      while (rig.view.results.size() < 100) ASSERT_TRUE(rig.queue.RunOne(10s));
      rig.Stop();
    });
    for (size_t i = 0; i < rig.view.results.size(); ++i) {
      ASSERT_EQ(rig.view.results[i], std::make_pair(list[qsizetype(i % 5)], 0)) << "start " << i;
    }
    EXPECT_EQ(rig.Hanging(), "");
  }
}

TEST(Stress, RandomCommandsOnTheVirtualClock) {
  Stress(midi::ClockMode::Virtual, 4000, 300us, 20261220);
}

TEST(Stress, RandomCommandsOnTheRealClock) {
  Stress(midi::ClockMode::Real, 2500, 6ms, 1220);
}

// The window's way: buffer-done calls reach the engine through the Qt event
// loop, and the commands come from timers on the same loop.
TEST(Stress, RandomCommandsThroughTheQtEventLoop) {
  int argc = 1;
  char name[] = "stress_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication app(argc, argv);
  harness::EngineHarness rig(midi::ClockMode::Real);
  midi::UseQtEventLoop(&app);
  std::mt19937 rng(99);
  const QStringList songs = MakeSongs(rig, rng);
  rig.player.FileList = songs;
  Counts counts;
  std::uniform_int_distribution<int> pause(0, 6);
  std::function<void()> next = [&] {
    if (counts.commands == 1500) {
      rig.player.StopPlay();
      QTimer::singleShot(50, &app, &QCoreApplication::quit);
      return;
    }
    RandomCommand(rig, songs, rng, counts);
    QTimer::singleShot(pause(rng), &app, next);
  };
  QTimer::singleShot(0, &app, next);
  QTimer::singleShot(60000, &app, [&] {
    ADD_FAILURE() << "still running after a minute";
    app.quit();
  });
  app.exec();
  std::printf("[ stress ] Qt loop: %d commands, %d PlayMidi (%d failed), %zu messages\n",
              counts.commands, counts.plays, counts.failures, rig.Messages());
  EXPECT_EQ(counts.commands, 1500);
  EXPECT_EQ(counts.failures, 0);
  EXPECT_EQ(StateOf(rig.player).hStream, 0u);
  EXPECT_EQ(rig.Hanging(), "");
}

}  // namespace
}  // namespace stress
