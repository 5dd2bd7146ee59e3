#include <gmock/gmock.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using Mdl_Midi::PlayStatus;

using PlaybackTest = EngineTest;

TEST_F(PlaybackTest, SingleSongRepeatsWithoutFirstDeltasAndEndTicks) {
  view.songsToPlay = 3;
  // A note 480 ticks in, and 96 ticks before each end-of-track.
  const Bytes track = {0x83, 0x60, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00,
                       0x60, 0xFF, 0x2F, 0x00};
  const Bytes other = {0x83, 0x60, 0x91, 0x40, 0x64, 0x60, 0xFF, 0x2F, 0x00};
  const Bytes song = Cat({Header(1, 2, 96), Text("MTrk"), Be32(13), track, Text("MTrk"), Be32(9), other});
  ASSERT_EQ(Play(song), 0);
  ASSERT_TRUE(RunToIdle());
  // 500000 us per quarter at 96 ticks: 5208.33 us a tick.
  EXPECT_THAT(Sent(), ElementsAre("2500000 90 3C 64", "2500000 91 40 64", "3000000 80 3C 00",
                                  "3000000 90 3C 64", "3000000 91 40 64", "3500000 80 3C 00",
                                  "3500000 90 3C 64", "3500000 91 40 64", "4000000 80 3C 00"));
  EXPECT_TRUE(State().Looped);
}

TEST_F(PlaybackTest, ScrollTextGrowsOnEveryPass) {
  view.songsToPlay = 3;
  ASSERT_EQ(Play(Song({0x00, 0xFF, 0x01, 0x03, 'a', 'b', 'c', 0x10, 0x90, 0x3C, 0x64})), 0);
  ASSERT_TRUE(RunToIdle());
  const QString label = QStringLiteral("     text->abc");
  EXPECT_EQ(player.ScrollText, QStringLiteral("     FileName->song.mid") + label + label + label);
  EXPECT_EQ(State().SongText, "abc");
}

TEST_F(PlaybackTest, PlaylistAdvancesAndWraps) {
  view.songsToPlay = 100;
  const Bytes note = Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00});
  const QStringList paths = {Write(note, QStringLiteral("a.mid")), Write(note, QStringLiteral("b.mid")),
                             Write(note, QStringLiteral("c.mid"))};
  ASSERT_EQ(PlayList(paths, 2), 0);
  // The first fill met the end of the song already.
  EXPECT_EQ(player.FileIndex, 0);
  EXPECT_TRUE(player.NextPending);
  EXPECT_TRUE(State().Playing);
  ASSERT_TRUE(NextBuffer());  // the last buffer played: on to a.mid
  EXPECT_EQ(view.results.back(), std::make_pair(paths[0], 0));
  EXPECT_EQ(player.FileIndex, 1);
  EXPECT_TRUE(player.NextPending);
  ASSERT_TRUE(NextBuffer());
  EXPECT_EQ(view.results.back(), std::make_pair(paths[1], 0));
  EXPECT_EQ(player.FileIndex, 2);
}

TEST_F(PlaybackTest, StopCancelsAPendingSongChange) {
  view.songsToPlay = 100;
  const QString path = Write(Song({0x00, 0x90, 0x3C, 0x64}));
  ASSERT_EQ(PlayList({path, path}), 0);
  ASSERT_TRUE(player.NextPending);
  player.StopPlay();
  queue.Drain();  // the closed stream's notification is dropped
  EXPECT_EQ(view.results.size(), 1u);
  EXPECT_EQ(State().hStream, 0u);
}

TEST_F(PlaybackTest, LastSongEndsPlayback) {
  ASSERT_EQ(Play(Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00})), 0);
  EXPECT_FALSE(State().Playing);  // the end was in the first buffer
  EXPECT_NE(State().hStream, 0u);  // the stream stays open and silent
  ASSERT_TRUE(RunToIdle(1));
  EXPECT_THAT(Sent(), ElementsAre("0 90 3C 64", "500000 80 3C 00"));
}

TEST_F(PlaybackTest, TempoRateReachesTheStreamTruncatedToHundreds) {
  struct Case {
    int slider;
    const char* second;  // a note one quarter note in
  };
  const Case cases[] = {
      {100, "500000 90 3E 64"},   // 500000 as loaded
      {150, "333300 90 3E 64"},   // 500000 div 150, times 100
      {33, "1515100 90 3E 64"},   // 500000 div 33, times 100
  };
  for (const Case& c : cases) {
    view.tempo = c.slider;
    log->clear();
    ASSERT_EQ(Play(Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x90, 0x3E, 0x64})), 0);
    ASSERT_TRUE(RunToIdle());
    EXPECT_THAT(Sent(), ElementsAre("0 90 3C 64", c.second)) << c.slider;
    EXPECT_FLOAT_EQ(State().TempoRate, static_cast<float>(c.slider / 100.0));
    player.StopPlay();
    queue.Drain();
    view.idle = false;
    view.songsEnded = 0;
  }
}

// The first buffer is handed over with the song held at its start; the move
// of the bar comes after, and reaches its tempo events all the same.
TEST_F(PlaybackTest, ARateChangeReachesWhatWasHandedOverAlready) {
  const Bytes beat = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64};
  const Bytes next = {0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3E, 0x64};
  const Bytes last = {0x60, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x40, 0x64};
  const std::pair<const char*, Bytes> songs[] = {
      {"a tempo event on every beat", Cat({beat, next, last})},
      {"no tempo event", {0x00, 0x90, 0x3C, 0x64, 0x60, 0x90, 0x3E, 0x64, 0x60, 0x90, 0x40, 0x64}},
  };
  for (const auto& [name, events] : songs) {
    log->clear();
    State().HoldStart = true;
    ASSERT_EQ(Play(Song(events)), 0) << name;
    view.tempo = 200;
    player.KGTempoSet();
    player.ResumePlay();
    ASSERT_TRUE(RunToIdle()) << name;
    EXPECT_THAT(Sent(), ElementsAre("0 90 3C 64", "250000 90 3E 64", "500000 90 40 64")) << name;
    player.StopPlay();
    queue.Drain();
    ResetView();
  }
}

TEST_F(PlaybackTest, TempoCaptions) {
  const std::pair<int, const char*> cases[] = {
      {10, "  10%"}, {99, "  99%"}, {100, " 100%"}, {200, " 200%"}};
  for (const auto& [slider, caption] : cases) {
    view.tempo = slider;
    player.KGTempoSet();
    EXPECT_EQ(view.nowTempo, QString::fromLatin1(caption));
    EXPECT_FLOAT_EQ(State().TempoRate, static_cast<float>(slider / 100.0));
  }
}

TEST_F(PlaybackTest, StopSilencesSoundingNotes) {
  // The note-off waits in the second buffer: the first one is full.
  const Bytes fill = Cat({{0x00, 0xF0}, Vlq(6363), Bytes(6363, 0x01)});
  ASSERT_EQ(Play(Song(Cat({{0x00, 0x90, 0x3C, 0x64}, fill, {0x00, 0x80, 0x3C, 0x00}}))), 0);
  ASSERT_EQ(State().StreamHdr.dwBytesRecorded, 6388u);
  // Wait until the buffer has played; its notification is left undelivered.
  for (int i = 0; i < 1000 && log->messages().size() < 2; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  player.StopPlay();
  const std::vector<std::string> sent = Sent();
  ASSERT_GE(sent.size(), 4u);
  EXPECT_EQ(sent[0], "0 90 3C 64");
  EXPECT_THAT(sent, Contains(::testing::EndsWith(" 80 3C 00")));
  EXPECT_THAT(sent, Contains(::testing::EndsWith(" B0 40 00")));
}

// A note, then a SysEx that fills the first buffer, so the note-off and the
// note after it wait in the second buffer until the test hands it over.
Bytes TwoBufferSong(uint8_t key = 0x3C) {
  const Bytes fill = Cat({{0x00, 0xF0}, Vlq(6363), Bytes(6363, 0x01)});
  return Song(Cat({{0x00, 0x90, key, 0x64}, fill, {0x60, 0x80, key, 0x00, 0x00, 0x90, 0x3E, 0x64}}));
}

// Waits, without running a buffer-done call, until done() holds; false after ten seconds.
bool Eventually(const std::function<bool()>& done) {
  for (int i = 0; i < 2000 && !done(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return done();
}

bool Logged(const midi::EventLog& log, size_t count) {
  return Eventually([&] { return log.messages().size() >= count; });
}

bool Contains(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// The dump lines but the filling SysEx.
std::vector<std::string> Notes(const std::vector<std::string>& sent) {
  std::vector<std::string> notes;
  for (const std::string& line : sent)
    if (line.find(" F0 ") == std::string::npos) notes.push_back(line);
  return notes;
}

TEST_F(PlaybackTest, PauseSilencesHoldsTheNextBufferAndResumeGoesOnInTime) {
  ASSERT_EQ(Play(TwoBufferSong()), 0);
  ASSERT_TRUE(Logged(*log, 2));
  player.PausePlay();
  EXPECT_EQ(player.Status(), PlayStatus::Paused);
  EXPECT_FALSE(view.marquee);  // the info line holds still
  EXPECT_THAT(Notes(Sent()), ElementsAre("0 90 3C 64", "0 80 3C 00", "0 B0 40 00"));
  player.PausePlay();  // paused already: nothing more
  ASSERT_TRUE(NextBuffer());  // the second buffer is handed over and waits
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_EQ(Messages(), 4u);
  player.ResumePlay();
  EXPECT_EQ(player.Status(), PlayStatus::Playing);
  EXPECT_TRUE(view.marquee);
  ASSERT_TRUE(RunToIdle());
  // 96 ticks of 5208.33 us after the start: the pause took no song time.
  EXPECT_THAT(Notes(Sent()), ElementsAre("0 90 3C 64", "0 80 3C 00", "0 B0 40 00",
                                         "500000 80 3C 00", "500000 90 3E 64"));
}

// Paused at the end of the first buffer, with the second one (and its
// change to a slower tempo) handed over: the move of the bar rescales the
// tempo sounding, not the one the buffers end on.
TEST_F(PlaybackTest, ARateChangeMidSongKeepsTheTempoSoundingThere) {
  const Bytes fill = Cat({{0x00, 0xF0}, Vlq(6351), Bytes(6351, 0x01)});
  const Bytes slower = {0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40};  // 1000000 us
  ASSERT_EQ(Play(Song(Cat({{0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64},
                           fill, {0x60, 0x90, 0x3E, 0x64}, slower, {0x60, 0x90, 0x40, 0x64}}))),
            0);
  ASSERT_TRUE(Logged(*log, 2));
  player.PausePlay();
  ASSERT_TRUE(NextBuffer());
  view.tempo = 200;
  player.KGTempoSet();
  player.ResumePlay();
  ASSERT_TRUE(RunToIdle());
  EXPECT_THAT(Notes(Sent()), ElementsAre("0 90 3C 64", "0 80 3C 00", "0 B0 40 00",
                                         "250000 90 3E 64", "750000 90 40 64"));
}

TEST_F(PlaybackTest, StepsGoAroundThePlaylistAndKeepAPauseAtTheNewStart) {
  view.songsToPlay = 100;
  const QStringList paths = {Write(TwoBufferSong(0x3C), QStringLiteral("a.mid")),
                             Write(TwoBufferSong(0x40), QStringLiteral("b.mid")),
                             Write(TwoBufferSong(0x43), QStringLiteral("c.mid"))};
  ASSERT_EQ(PlayList(paths), 0);
  player.StepEntry(-1);  // wraps back to the last entry, playing
  EXPECT_EQ(player.FileIndex, 2);
  EXPECT_EQ(view.results.back(), std::make_pair(paths[2], 0));
  EXPECT_EQ(player.Status(), PlayStatus::Playing);
  ASSERT_TRUE(Eventually([&] { return Contains(Sent(), "0 90 43 64"); }));

  player.PausePlay();
  log->clear();
  player.StepEntry(1);  // on to a.mid, loaded and held at its start
  EXPECT_EQ(player.FileIndex, 0);
  EXPECT_EQ(view.results.back(), std::make_pair(paths[0], 0));
  EXPECT_EQ(player.Status(), PlayStatus::Paused);
  EXPECT_FALSE(view.marquee);
  EXPECT_TRUE(view.caption == QStringLiteral("TavikPlay ->") + paths[0]);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(Messages(), 0u);
  player.ResumePlay();
  ASSERT_TRUE(Logged(*log, 2));
  EXPECT_EQ(Sent()[0], "0 90 3C 64");

  // The Play button starts the entry again, not held; Stop ends the pause.
  player.PausePlay();
  ASSERT_EQ(player.PlayMidi(paths[0]), 0);
  EXPECT_EQ(player.Status(), PlayStatus::Playing);
  player.PausePlay();
  player.StopPlay();
  EXPECT_EQ(player.Status(), PlayStatus::Stopped);

  // Stopped: only the entry moves.
  const size_t results = view.results.size();
  player.StepEntry(1);
  EXPECT_EQ(player.FileIndex, 1);
  EXPECT_EQ(view.results.size(), results);
  EXPECT_EQ(player.Status(), PlayStatus::Stopped);
}

TEST_F(PlaybackTest, StepsCountFromTheSongPlayingWhenItsEndIsAlreadyBuffered) {
  view.songsToPlay = 100;
  const Bytes note = Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00});
  const QStringList paths = {Write(note, QStringLiteral("a.mid")), Write(note, QStringLiteral("b.mid")),
                             Write(note, QStringLiteral("c.mid"))};
  struct Case {
    int32_t step;
    int32_t entry;
  };
  for (const Case& c : {Case{1, 0}, Case{-1, 1}}) {
    ASSERT_EQ(PlayList(paths, 2), 0);
    ASSERT_TRUE(player.NextPending);  // c.mid's end was in its first buffer
    player.StepEntry(c.step);
    EXPECT_EQ(view.results.back(), std::make_pair(paths[c.entry], 0)) << c.step;
    player.StopPlay();
    queue.Drain();
  }
  // Stopped with the change still pending: each step moves on from the song that played.
  ASSERT_EQ(PlayList(paths, 2), 0);
  player.StopPlay();
  player.StepEntry(1);
  EXPECT_EQ(player.FileIndex, 0);
  player.StepEntry(1);
  EXPECT_EQ(player.FileIndex, 1);
}

TEST_F(PlaybackTest, ASingleEntryHasNoOtherToStepTo) {
  ASSERT_EQ(Play(TwoBufferSong()), 0);
  player.StepEntry(1);
  player.StepEntry(-1);
  EXPECT_EQ(view.results.size(), 1u);
  EXPECT_EQ(player.FileIndex, 0);
}

TEST_F(PlaybackTest, OnlyBufferDoneIsAnswered) {
  ASSERT_EQ(Play(Song({0x00, 0x90, 0x3C, 0x64})), 0);
  Mdl_Midi::Player::StreamDone(State().hStream, 968, reinterpret_cast<uintptr_t>(&player), 0, 0);  // MOM_OPEN and the like
  EXPECT_FALSE(view.idle);
}

// A stream that hands buffers back as soon as it has taken their events:
// the song's end still waits for its last note to play before playback ends.
TEST(PlaybackWhenBuffersComeBackTaken, SongEndWaitsForTheLastEventToPlay) {
  midi::SetBufferReturn(midi::BufferReturn::WhenTaken);
  {
    harness::EngineHarness h(midi::ClockMode::Real);
    h.view.songsToPlay = 1;
    ASSERT_EQ(h.PlayList({h.Write(Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00}))}), 0);
    ASSERT_TRUE(h.RunToIdle());
    EXPECT_EQ(h.Sent().size(), 2u) << "idle before the note-off at 400 ms had played";
  }
  midi::SetBufferReturn(midi::BufferReturn::WhenPlayed);
}

}  // namespace
}  // namespace enginetest
