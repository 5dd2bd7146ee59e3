// A song's lyrics: how the load finds them and breaks them into lines, where
// a place of the song stands in them, and the comment the stream carries
// where each line begins.
#include <gmock/gmock.h>

#include <string>
#include <vector>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Mdl_Midi::LyricLine;
using Mdl_Midi::LyricPlace;
using Mdl_Midi::LyricsKind;
using LyricsTest = EngineTest;

Bytes Meta(uint32_t delta, uint8_t type, const std::string& text) {
  return Cat({Vlq(delta), {0xFF, type}, Vlq(static_cast<uint32_t>(text.size())), Text(text)});
}
Bytes Lyric(uint32_t delta, const std::string& text) { return Meta(delta, 0x05, text); }
Bytes Texted(uint32_t delta, const std::string& text) { return Meta(delta, 0x01, text); }

// Each line as "text", a paragraph's with "¶ " in front.
std::vector<std::string> Lines(const std::vector<LyricLine>& lines) {
  std::vector<std::string> out;
  for (const LyricLine& line : lines) {
    out.push_back((line.paragraph ? "¶ " : "") + line.Text().toStdString());
  }
  return out;
}

TEST_F(LyricsTest, FoundAtLoad) {
  struct Case {
    const char* name;
    Bytes song;
    LyricsKind kind;
    std::vector<std::string> lines;
    std::string firstText;
  };
  const Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00};
  const Case cases[] = {
      {"lyric events of two tracks, in the song's order",
       Smf(1, 96, {Track(Cat({Lyric(0, "one "), Lyric(20, "three")})), Track(Cat({Lyric(10, "two "), notes}))}),
       LyricsKind::LyricEvents, {"one two three"}, ""},
      {"paragraph and line marks, CR and LF at a syllable's end",
       Song(Cat({Lyric(0, "\\One"), Lyric(1, " two\r"), Lyric(1, "three"), Lyric(1, "/four"),
                 Lyric(1, "five\n"), Lyric(1, "\r"), Lyric(1, "\\six"), Lyric(1, "seven\r\n")})),
       LyricsKind::LyricEvents, {"¶ One two", "three", "fourfive", "¶ sixseven"}, ""},
      {"karaoke: headers are no lyrics, the words are the track with most other texts",
       Smf(1, 96, {Track(Cat({Texted(0, "@KMIDI KARAOKE FILE"), Texted(0, "@V0100"), Texted(0, "by hand")})),
                   Track(Cat({Texted(0, "@LENGL"), Texted(0, "@TTwinkle"), Texted(5, "\\Twin"),
                              Texted(5, "kle"), Texted(5, "/lit"), Texted(5, "tle star")})),
                   Track(notes)}),
       LyricsKind::Karaoke, {"¶ Twinkle", "little star"}, "@KMIDI KARAOKE FILE"},
      {"a karaoke file's texts win over its lyric events",
       Song(Cat({Texted(0, "@KMIDI KARAOKE FILE"), Lyric(0, "not these"), Texted(5, "but "),
                 Texted(5, "these")})),
       LyricsKind::Karaoke, {"but these"}, "@KMIDI KARAOKE FILE"},
      {"texts of a song that is no karaoke file",
       Smf(1, 96, {Track(Texted(30, "later")), Track(Cat({Texted(10, "first"), Texted(0, "@TA title")}))}),
       LyricsKind::None, {}, "first"},
      {"the first of texts due together: the lower track's",
       Smf(1, 96, {Track(Texted(0, "track 0")), Track(Texted(0, "track 1"))}), LyricsKind::None, {},
       "track 0"},
      {"lyric events that show nothing", Song(Cat({Lyric(0, "\r"), Lyric(5, " \n"), notes})),
       LyricsKind::LyricEvents, {}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Mdl_Midi::SongFacts facts;
    ASSERT_EQ(Mdl_Midi::LoadSongFacts(Write(c.song), facts), Mdl_Midi::kPlayed);
    EXPECT_EQ(facts.lyrics, c.kind);
    EXPECT_EQ(Lines(facts.lyricLines), c.lines);
    EXPECT_EQ(facts.firstText.toStdString(), c.firstText);
  }
}

// 480000 µs a quarter at 96 ticks: every tick lasts 5000 µs; a Shift_JIS
// syllable is read as the song's other texts are.
TEST_F(LyricsTest, SyllablesKeepTheirTimes) {
  const Bytes tempo = {0x00, 0xFF, 0x51, 0x03, 0x07, 0x53, 0x00};
  const std::string sakura = "\x82\xB3\x82\xAD\x82\xE7";  // さくら in Shift_JIS
  Mdl_Midi::SongFacts facts;
  ASSERT_EQ(Mdl_Midi::LoadSongFacts(
                Write(Song(Cat({tempo, Lyric(96, "/" + sakura), Lyric(48, " la\r")}))), facts),
            Mdl_Midi::kPlayed);
  ASSERT_EQ(facts.lyricLines.size(), 1u);
  const auto& syllables = facts.lyricLines[0].syllables;
  ASSERT_EQ(syllables.size(), 2u);
  EXPECT_EQ(syllables[0].text, QStringLiteral("さくら"));
  EXPECT_EQ(syllables[0].tick, 96);
  EXPECT_EQ(syllables[0].micros, 480000);
  EXPECT_EQ(syllables[1].text, QStringLiteral(" la"));
  EXPECT_EQ(syllables[1].micros, 720000);
}

TEST(SongLyrics, PlaceInTheLines) {
  const auto line = [](std::vector<int64_t> times) {
    LyricLine l;
    for (int64_t t : times) l.syllables.push_back({QStringLiteral("x"), 0, t, 0});
    return l;
  };
  // Two lines close together, then one after a long rest.
  const std::vector<LyricLine> lines = {line({1000000, 1200000}), line({1600000, 1800000}),
                                        line({9800000})};
  struct Case {
    const char* name;
    int64_t micros;
    int line, lit;
  };
  const Case cases[] = {
      {"before the first syllable: the first line, none lit", 0, 0, 0},
      {"the first syllable as it sounds", 1000000, 0, 1},
      {"the last syllable sung", 1200000, 0, 2},
      {"halfway to the next line, that one shows", 1400000, 1, 0},
      {"the next line's first syllable", 1600000, 1, 1},
      {"a long rest: the next line a second after", 2799999, 1, 2},
      {"a long rest: the next line a second after", 2800000, 2, 0},
      {"the last line stays once sung", 60000000, 2, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LyricPlace place = Mdl_Midi::LyricsAt(lines, c.micros);
    EXPECT_EQ(place.line, c.line);
    EXPECT_EQ(place.lit, c.lit);
  }
  EXPECT_EQ(Mdl_Midi::LyricsAt({}, 0).line, -1);
  EXPECT_EQ(Mdl_Midi::LyricsAt({line({-1})}, 0).line, -1);  // a song whose ticks take no time
}

// A controller every tick and a line every 20 ticks: the comments fall at
// buffers' ends too, each once, where its line begins; the texts they stand
// on reach the marquee once each.
TEST_F(LyricsTest, EachLineBeginsOnceAtItsPlaceAcrossBuffers) {
  Bytes words = Texted(0, "@KMIDI KARAOKE FILE");
  Bytes controllers;
  int lines = 0;
  for (int t = 0; t < 1500; ++t) {
    controllers = Cat({controllers, {static_cast<uint8_t>(t == 0 ? 0 : 1), 0xB0, 0x07,
                                     static_cast<uint8_t>(t % 128)}});
    if (t % 20 == 0) {
      words = Cat({words, Texted(t == 0 ? 0 : 20, "/line " + std::to_string(lines++))});
    }
  }
  ASSERT_EQ(Play(Smf(1, 96, {Track(words), Track(controllers)})), 0);
  ASSERT_TRUE(RunToIdle(1000));
  const std::vector<midi::LoggedComment> comments = log->comments();
  ASSERT_EQ(comments.size(), static_cast<size_t>(lines));
  for (int k = 0; k < lines; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(comments[k].text, "lyrics: line " + std::to_string(k));
    // The words track comes first: its line goes before the controller of its tick.
    EXPECT_EQ(comments[k].after, static_cast<size_t>(20 * k));
  }
  EXPECT_EQ(QString(player.ScrollText).count(QStringLiteral("text->")), lines + 1);
}

}  // namespace
}  // namespace enginetest
