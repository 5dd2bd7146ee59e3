// A song's own loop points: where the load finds them, and how playback
// jumps from the loop's end to its start.
#include <gmock/gmock.h>

#include <chrono>
#include <cstdio>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Mdl_Midi::LoopMark;
using LoopPointsTest = EngineTest;

// 480000 µs a quarter at 96 ticks: every tick lasts 5000 µs.
const Bytes kTempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};

Bytes Marker(uint32_t delta, const std::string& name) {
  return Cat({Vlq(delta), {0xFF, 0x06}, Vlq(static_cast<uint32_t>(name.size())), Text(name)});
}

// Loop 192..384; note 0x40 sounds across the loop's end (288..480), and the
// end-of-track's delta takes the song to 528.
Bytes LoopSong(const Bytes& start = Marker(192, "loopStart"), const Bytes& end = Marker(192, "loopEnd")) {
  const Bytes marks = Cat({kTempo, start, end});
  const Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00, 0x00, 0xB0, 0x07, 0x50,
                       0x60, 0x90, 0x3E, 0x64, 0x60, 0x90, 0x40, 0x64, 0x30, 0x80, 0x3E, 0x00,
                       0x81, 0x10, 0x80, 0x40, 0x00, 0x30, 0xFF, 0x2F, 0x00};
  return Smf(1, 96, {Track(marks), Track(notes, false)});
}

TEST_F(LoopPointsTest, FoundAtLoad) {
  struct Case {
    const char* name;
    Bytes song;
    LoopMark mark;
    int64_t start, end;
  };
  const Bytes cc111 = {0xB5, 0x6F, 0x00};  // on channel 6, behind its delta
  const Case cases[] = {
      {"markers in any track, any case", LoopSong(Marker(192, "LOOPSTART"), Marker(192, "LoopEnd")),
       LoopMark::Markers, 192, 384},
      {"no end: the song's end, its end-of-track's delta in", LoopSong(Marker(192, "loopStart"), {}),
       LoopMark::Markers, 192, 528},
      {"controller 111", LoopSong(Cat({{0x81, 0x40}, cc111}), {}), LoopMark::Controller, 192, 528},
      {"controller 111 with an end marker", LoopSong(Cat({{0x81, 0x40}, cc111}), Marker(96, "loopEnd")),
       LoopMark::Controller, 192, 288},
      {"a second start is passed over", LoopSong(Marker(96, "loopStart"), Cat({{0x60}, cc111})),
       LoopMark::Markers, 96, 528},
      {"an end before any start is passed over", LoopSong(Marker(96, "loopEnd"), Marker(96, "loopStart")),
       LoopMark::Markers, 192, 528},
      {"a start at the song's end", LoopSong(Marker(528, "loopStart"), {}), LoopMark::None, 0, 0},
      {"an end at the start", LoopSong(Marker(192, "loopStart"), Marker(0, "loopEnd")), LoopMark::None, 0, 0},
      {"other markers", LoopSong(Marker(192, "loop"), Marker(0, "loopStarts")), LoopMark::None, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mdl_Midi::SongFacts facts;
    ASSERT_EQ(Mdl_Midi::LoadSongFacts(Write(c.song), facts), Mdl_Midi::kPlayed);
    EXPECT_EQ(facts.loop.mark, c.mark);
    EXPECT_EQ(facts.loop.startTick, c.start);
    EXPECT_EQ(facts.loop.endTick, c.end);
    if (c.mark != LoopMark::None) {
      EXPECT_EQ(facts.loop.startMicros, c.start * 5000);
      EXPECT_EQ(facts.loop.endMicros, c.end * 5000);
    }
    EXPECT_EQ(facts.lengthMicros, 528 * 5000);
  }
}

TEST_F(LoopPointsTest, PassesJumpWithoutAGapAndSilenceWhatSounds) {
  const std::vector<std::string> intro = {"0 90 3C 64", "480000 80 3C 00", "480000 B0 07 50",
                                          "960000 90 3E 64", "1440000 90 40 64", "1680000 80 3E 00"};
  const auto loopAt = [](int64_t from) {  // the loop's start plays at from, its end 960000 after
    const auto line = [](int64_t t, const char* bytes) { return std::to_string(t) + " " + bytes; };
    return std::vector<std::string>{line(from, "90 3E 64"), line(from + 480000, "90 40 64"),
                                    line(from + 720000, "80 3E 00")};
  };
  const auto cat = [](std::vector<std::vector<std::string>> parts) {
    std::vector<std::string> all;
    for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
  };
  struct Case {
    const char* name;
    Mdl_Midi::LoopPointOptions options;
    std::vector<std::string> sent;
  };
  const Case cases[] = {
      {"off: the song as it is", {false, 3, false}, cat({intro, {"2400000 80 40 00"}})},
      {"one pass: no jump", {true, 1, false}, cat({intro, {"2400000 80 40 00"}})},
      {"two passes", {true, 2, false},
       cat({intro, {"1920000 80 40 00"}, loopAt(1920000), {"3360000 80 40 00"}})},
      {"three passes", {true, 3, false},
       cat({intro, {"1920000 80 40 00"}, loopAt(1920000), {"2880000 80 40 00"}, loopAt(2880000),
            {"4320000 80 40 00"}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetView();
    logs[0]->clear();
    player.LoopPoints = c.options;
    ASSERT_EQ(Play(LoopSong()), 0);
    ASSERT_TRUE(RunToIdle(100));
    EXPECT_EQ(Sent(), c.sent);
    EXPECT_EQ(Hanging(), "");
    Stop();
  }
}

// Every tick sends a controller, so the jump falls inside a buffer and the
// passes span several; four notes sound across the loop's end.
TEST_F(LoopPointsTest, DenseSongKeepsItsTimesAcrossBuffers) {
  struct Message {
    int64_t tick;
    std::string bytes;
  };
  std::vector<Message> song;
  Bytes events = kTempo;
  const auto add = [&](uint32_t delta, Bytes message, const std::string& text) {
    const int64_t tick = (song.empty() ? 0 : song.back().tick) + delta;
    events = Cat({events, Vlq(delta), message});
    song.push_back({tick, text});
  };
  char text[16];
  for (int t = 0; t < 1200; ++t) {
    std::snprintf(text, sizeof text, "B0 07 %02X", t % 128);
    add(t == 0 ? 0 : 1, {0xB0, 0x07, static_cast<uint8_t>(t % 128)}, text);
    if (t == 100) events = Cat({events, Marker(0, "loopStart")});
    if (t == 1100) events = Cat({events, Marker(0, "loopEnd")});
    for (uint8_t key = 0x30; t == 1050 && key < 0x34; ++key) {
      std::snprintf(text, sizeof text, "90 %02X 64", key);
      add(0, {0x90, key, 0x64}, text);
    }
  }
  // The controller at 1100 stands before the loop-end marker: the jump leaves it to the next pass.
  std::vector<std::string> expected;
  const auto at = [](int64_t tick, const std::string& bytes) {
    return std::to_string(tick * 5000) + " " + bytes;
  };
  for (const Message& e : song) {
    if (e.tick < 1100) expected.push_back(at(e.tick, e.bytes));
  }
  for (const char* key : {"30", "31", "32", "33"}) expected.push_back(at(1100, std::string("80 ") + key + " 00"));
  for (const Message& e : song) {
    if (e.tick >= 100) expected.push_back(at(e.tick + 1000, e.bytes));
  }
  player.LoopPoints = {true, 2, false};
  ASSERT_EQ(Play(Smf(0, 96, {Track(events)})), 0);
  ASSERT_TRUE(RunToIdle(100));
  EXPECT_EQ(Sent(), expected);
}

TEST_F(LoopPointsTest, ASongAloneLoopsUntilStopped) {
  view.songsToPlay = 1;
  player.LoopPoints = {true, 2, true};
  ASSERT_EQ(Play(LoopSong()), 0);
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(NextBuffer());
  // The loop's first note, once a pass: the song's own at 960000, then every loop's.
  std::vector<std::string> starts;
  for (const std::string& line : Sent()) {
    if (line.ends_with(" 90 3E 64")) starts.push_back(line);
  }
  ASSERT_GT(starts.size(), 10u);
  for (size_t k = 0; k < starts.size(); ++k) {
    EXPECT_EQ(starts[k], std::to_string(960000 * (k + 1)) + " 90 3E 64");
  }
  EXPECT_EQ(view.songsEnded, 0);
  Stop();
  EXPECT_EQ(Hanging(), "");
}

// Many passes of a short loop fit one buffer; the song's place, which the
// progress line and the lyrics follow, stays inside the loop however many.
TEST(LoopPointsPlace, StaysInTheLoopPassAfterPass) {
  harness::EngineHarness h(midi::ClockMode::Real);
  h.view.songsToPlay = 1;
  h.player.LoopPoints = {true, 2, true};
  ASSERT_EQ(h.PlayList({h.Write(LoopSong())}), 0);
  double elapsed = 0;  // seconds, roughly
  bool looping = false;  // once the intro has played
  while (elapsed < 2.5) {
    h.RunFor(std::chrono::milliseconds(20));
    const double place = h.player.Position();
    if (looping) {
      ASSERT_GE(place, 0.96);
      ASSERT_LE(place, 1.92);
    }
    looping = looping || place >= 0.96;
    elapsed += 0.02;
  }
  EXPECT_TRUE(looping);
  h.Stop();
}

TEST_F(LoopPointsTest, InAPlaylistTheLoopPlaysItsPassesThenTheSongGoesOn) {
  view.songsToPlay = 2;
  player.LoopPoints = {true, 2, true};
  const Bytes next = Song({0x00, 0x90, 0x45, 0x64, 0x60, 0x80, 0x45, 0x00});
  ASSERT_EQ(PlayList({Write(LoopSong(), "a.mid"), Write(next, "b.mid")}), 0);
  ASSERT_TRUE(RunToIdle(100));
  const std::vector<std::string> sent = Sent();
  EXPECT_EQ(std::count_if(sent.begin(), sent.end(),
                          [](const std::string& l) { return l.ends_with(" 90 3E 64"); }),
            2);
  EXPECT_THAT(sent, ::testing::Contains("3360000 80 40 00"));  // the song's own end, after one jump
  EXPECT_THAT(sent.back(), ::testing::EndsWith("80 45 00"));
  EXPECT_EQ(Hanging(), "");
}

// Repeat one: the loop until Stop in any playlist; repeat off: a song alone
// plays its passes, then on to its end, where playback stops.
TEST_F(LoopPointsTest, TheRepeatModeDecidesBetweenEndlessLoopAndPasses) {
  const Bytes next = Song({0x00, 0x90, 0x45, 0x64, 0x60, 0x80, 0x45, 0x00});
  const QString loop = Write(LoopSong(), "a.mid");
  struct Case {
    const char* name;
    Mdl_Midi::RepeatMode mode;
    QStringList list;
    bool endless;
  };
  const Case cases[] = {
      {"one, in a playlist", Mdl_Midi::RepeatMode::One, {loop, Write(next, "b.mid")}, true},
      {"off, alone", Mdl_Midi::RepeatMode::Off, {loop}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetView();
    log->clear();
    view.songsToPlay = 5;
    player.LoopPoints = {true, 2, true};
    player.SetRepeat(c.mode);
    ASSERT_EQ(PlayList(c.list), 0);
    if (c.endless) {
      for (int i = 0; i < 20; ++i) ASSERT_TRUE(NextBuffer());
    } else {
      ASSERT_TRUE(RunToIdle(100));
    }
    const std::vector<std::string> sent = Sent();
    const auto loopStarts = std::count_if(
        sent.begin(), sent.end(), [](const std::string& l) { return l.ends_with(" 90 3E 64"); });
    if (c.endless) {
      EXPECT_GT(loopStarts, 10);
      EXPECT_EQ(view.songsEnded, 0);
    } else {
      EXPECT_EQ(loopStarts, 2);
      EXPECT_EQ(player.Status(), Mdl_Midi::PlayStatus::Stopped);
    }
    Stop();
    EXPECT_EQ(Hanging(), "");
  }
}

}  // namespace
}  // namespace enginetest
