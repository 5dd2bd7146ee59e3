// Songs that take no time: a pass whose events carry zero ticks in all would
// repeat at once without end.
#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using TimelessTest = EngineTest;

const Bytes kTimeless = Song({0x00, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00});
const Bytes kTimed = Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00});

TEST_F(TimelessTest, PlaybackEndsWithItsReasonOnceARoundTookNoTime) {
  struct Case {
    const char* name;
    std::vector<Bytes> songs;
    size_t starts;    // PlayMidi results reported before playback ends
    bool reason;      // whether it ends for taking no time
  };
  // 96 ticks in front of the end-of-track, which is never written.
  const Bytes endTicks = Smf(0, 96, {Track({0x00, 0x90, 0x3C, 0x64, 0x60, 0xFF, 0x2F, 0x00}, false)});
  const Bytes textOnly = Song({0x00, 0xFF, 0x01, 0x01, 'a'});
  // Only the first delta time takes time, and a repeat plays it no more.
  const Bytes firstDelta = Song({0x60, 0x90, 0x3C, 0x64, 0x00, 0x80, 0x3C, 0x00});
  const Case cases[] = {
      {"a single song of notes at one tick", {kTimeless}, 1, true},
      {"a single song whose only ticks precede its end", {endTicks}, 1, true},
      {"a single song that sends nothing", {textOnly}, 1, true},
      {"a single song whose repeat takes no time", {firstDelta}, 1, true},
      {"a playlist whose entries all take no time: one round", {kTimeless, textOnly, endTicks}, 3, true},
      {"a playlist with one entry that takes time goes on", {kTimeless, kTimed}, 12, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetView();
    view.songsToPlay = 12;  // the view ends what this rule does not
    QStringList paths;
    for (const Bytes& song : c.songs) {
      paths << Write(song, QStringLiteral("s%1.mid").arg(paths.size()));
    }
    ASSERT_EQ(PlayList(paths), 0);
    ASSERT_TRUE(RunToIdle(100));
    EXPECT_EQ(view.results.size(), c.starts);
    EXPECT_EQ(view.reasons, c.reason ? QStringList{Mdl_Midi::NoPlayingTimeText()} : QStringList{});
    if (c.reason) {  // ended as after Stop
      EXPECT_EQ(State().hStream, 0u);
      EXPECT_EQ(view.caption, QStringLiteral("Tavik"));
      EXPECT_FALSE(view.marquee);
    }
    EXPECT_EQ(Hanging(), "");
    Stop();
  }
}

TEST_F(TimelessTest, ARoundCountsFromTheEntryTheUserStarts) {
  view.songsToPlay = 100;
  const QStringList paths = {Write(kTimeless, "a.mid"), Write(kTimeless, "b.mid"),
                             Write(kTimeless, "c.mid")};
  ASSERT_EQ(PlayList(paths), 0);
  ASSERT_TRUE(NextBuffer());  // a.mid and b.mid have played
  Stop();
  ASSERT_EQ(PlayList(paths, 2), 0);  // c.mid, a.mid, b.mid
  ASSERT_TRUE(RunToIdle(100));
  EXPECT_EQ(view.results.size(), 5u);
  EXPECT_EQ(view.results.back().first, paths[1]);
  EXPECT_EQ(view.reasons.size(), 1);
}

TEST_F(TimelessTest, RepeatsStopTakingTextRunsAt65536Characters) {
  view.songsToPlay = 300;
  const std::string text(1000, 'x');
  Bytes events = {0x00, 0xFF, 0x01};
  events = Cat({events, Vlq(1000), Text(text), {0x60, 0x90, 0x3C, 0x64}});
  ASSERT_EQ(Play(Song(events)), 0);
  ASSERT_TRUE(RunToIdle());
  const QString label = QStringLiteral("     FileName->song.mid");
  const qsizetype run = 11 + 1000;  // "     text->" and the text
  const qsizetype held = player.ScrollText.size();
  EXPECT_GE(held, Mdl_Midi::ScrollingText::kRunLimit);
  EXPECT_LT(held, Mdl_Midi::ScrollingText::kRunLimit + run);
  EXPECT_EQ((held - label.size()) % run, 0);  // whole runs only
}

}  // namespace
}  // namespace enginetest
