/*
 * Checks what the preview pane learns about a song, mostly on MIDI files put together byte by
 * byte. Bytes, Chunk and Song build the file's contents, the Preview fixture writes them to a
 * temporary folder, and LoadSongFacts reads them back into a Summary. The expected lengths are
 * worked out from ticks, division and tempo, so the tables also record the timing rules. The last
 * two tests take their songs from the fixture folder instead of building them.
 */
#include "playlist/dialog/song_preview.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <vector>

#include "engine/song_facts.h"
#include "test_songs.h"

namespace {

// The load's code and the facts of a song file, as the pane reads them.
struct Summary {
  // 0 means that the song loaded; the other codes name the reason for refusing it.
  Mdl_Midi::PlayCode loadCode;
  Mdl_Midi::SongFacts facts;
};

Summary SummarizeSong(const QString& path) {
  Summary s;
  s.loadCode = Mdl_Midi::LoadSongFacts(path, s.facts);
  return s;
}

// Takes ints because a value above 0x7F in a braced list of char would be a narrowing error.
QByteArray Bytes(std::initializer_list<int> values) {
  QByteArray bytes;
  for (int v : values) bytes.append(static_cast<char>(v));
  return bytes;
}

// The tag must have at least four characters. The length is written with its high byte first:
// kNote's 13 bytes give 00 00 00 0D.
QByteArray Chunk(const char* tag, const QByteArray& body) {
  const auto n = static_cast<uint32_t>(body.size());
  return QByteArray(tag, 4) + Bytes({int(n >> 24), int(n >> 16 & 0xFF), int(n >> 8 & 0xFF), int(n & 0xFF)}) + body;
}

// The track count comes from the list, so the header agrees with the chunks that follow unless a
// test patches it. The division is passed as the raw 16-bit word, which lets SMPTE values such as
// 0xE728 through.
QByteArray Song(int format, int division, const std::vector<QByteArray>& tracks) {
  const auto count = static_cast<int>(tracks.size());
  QByteArray song = Chunk("MThd", Bytes({0, format, count >> 8, count & 0xFF, division >> 8, division & 0xFF}));
  for (const QByteArray& track : tracks) song += Chunk("MTrk", track);
  return song;
}

const QByteArray kEnd = Bytes({0x00, 0xFF, 0x2F, 0x00});
// A note of 192 ticks, then the track's end.
const QByteArray kNote = Bytes({0x00, 0x90, 60, 100, 0x81, 0x40, 0x80, 60, 0}) + kEnd;

class Preview : public ::testing::Test {
 protected:
  Summary Summarize(const QByteArray& bytes) {
    // Each call writes a file with a new number, so several songs in one test don't overwrite each
    // other.
    const QString path = tmp_.path() + QStringLiteral("/%1.mid").arg(++files_);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    // Closing flushes the bytes; the song is read back through its path, not through this object.
    file.close();
    return SummarizeSong(path);
  }
  QTemporaryDir tmp_;
  int files_ = 0;
};

TEST_F(Preview, LengthAtFullSpeed) {
  struct Case {
    const char* what;
    QByteArray song;
    int64_t lengthUs;
  };
  // 0x60 is a wait of 96 ticks, one quarter here, and 0F 42 40 is 1000000 microseconds a quarter,
  // twice the default of 500000.
  const QByteArray tempoAt96 = Bytes({0x60, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + kEnd;
  // The note's 192 ticks are two quarters at division 96, so 1 s at the default tempo. With the
  // tempo change after 96 ticks it is 0.5 s + 1 s. The late tempo sits at tick 384, which is four
  // quarters or 2 s. For SMPTE, 1000 ticks at 25 x 40 a second make 1 s, and 100 frames at 29.97
  // make 3.336667 s. In the truncated track the incomplete last event doesn't count, nor does its
  // wait of 96 ticks, which leaves 0.5 s.
  const Case cases[] = {
      {"no tempo event: the player's own tempo", Song(0, 96, {kNote}), 1000000},
      {"tempo change in another track", Song(1, 96, {tempoAt96, kNote}), 1500000},
      {"a tempo at the last tick changes nothing", Song(1, 96, {Bytes({0x83, 0x00, 0xFF, 0x51, 0x03, 0x0F, 0x42, 0x40}) + kEnd, kNote}), 2000000},
      {"SMPTE 25 fps, 40 ticks a frame", Song(0, 0xE728, {Bytes({0x87, 0x68, 0x90, 60, 100}) + kEnd}), 1000000},
      {"SMPTE 29.97 fps as the stream plays it: 100 frames", Song(0, 0xE301, {Bytes({0x64, 0x90, 60, 100}) + kEnd}), 3336667},
      {"an SMPTE rate the stream refuses gives no time", Song(0, 0xE928, {Bytes({0x64, 0x90, 60, 100}) + kEnd}), -1},
      {"a tempo of 0 is passed over, as the stream does", Song(0, 96, {Bytes({0x00, 0xFF, 0x51, 0x03, 0, 0, 0}) + kNote}), 1000000},
      {"division 0 gives no time", Song(0, 0, {kNote}), -1},
      {"a truncated last event ends the track", Song(0, 96, {Bytes({0x00, 0x90, 60, 100, 0x60, 0x80, 60, 0, 0x60, 0x90, 60})}), 500000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Summary s = Summarize(c.song);
    EXPECT_EQ(s.loadCode, 0);
    EXPECT_EQ(s.facts.lengthMicros, c.lengthUs);
  }
}

TEST_F(Preview, HeaderAndTexts) {
  // "テスト" in CP932
  const QByteArray copyright = Bytes({0x00, 0xFF, 0x02, 0x06, 0x83, 0x65, 0x83, 0x58, 0x83, 0x67});
  // The last of each in the merged song: by tick, then by track.
  const QByteArray first =
      Bytes({0x00, 0xFF, 0x02, 0x01, 'X', 0x00, 0xFF, 0x01, 0x01, 'a', 0x10, 0xFF, 0x01, 0x01, 'c'}) + kEnd;
  const QByteArray second = copyright + Bytes({0x20, 0xFF, 0x01, 0x01, 'b'}) + kNote;
  const Summary s = Summarize(Song(1, 480, {first, second}));
  EXPECT_EQ(s.loadCode, 0);
  EXPECT_EQ(s.facts.format, 1);
  EXPECT_EQ(s.facts.tracks, 2);
  EXPECT_EQ(s.facts.division, 480);
  EXPECT_EQ(s.facts.text, "b");
  EXPECT_EQ(s.facts.copyright, QString::fromUtf8("テスト"));
}

TEST_F(Preview, SongsThePlayerRefuses) {
  struct Case {
    const char* what;
    QByteArray bytes;
    int32_t code;
  };
  // Song() would write a track count of 0 for the row with the other chunk, so byte 11, the low
  // byte of that count, is set to 1. The chopped song still declares its full track length, and
  // the short header declares 6 bytes but holds 2.
  const Case cases[] = {
      {"RIFF file", QByteArray("RIFF") + QByteArray(40, '\0'), 3},
      {"format 2", Song(2, 96, {kNote}), 4},
      {"other chunk before the track", Song(0, 96, {}) .replace(11, 1, Bytes({1})) + Chunk("Junk", "xx") + Chunk("MTrk", kNote), 7},
      {"track shorter than declared", Song(0, 96, {kNote}).chopped(3), 8},
      {"header cut short", QByteArray("MThd\0\0\0\6\0\0", 10), 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Summarize(c.bytes).loadCode, c.code);
  }
  // A file that can't be opened has a code of its own, and its description is empty rather than an
  // error text.
  EXPECT_EQ(SummarizeSong(tmp_.path() + "/none.mid").loadCode, 9);
  EXPECT_TRUE(SongPreview::DescribeSong(tmp_.path() + "/none.mid").isEmpty());
}

TEST_F(Preview, DescriptionNamesWhatThePaneShows) {
  const QString path = tmp_.path() + "/song.mid";
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(Song(0, 96, {kNote}));
  file.close();
  const QString text = SongPreview::DescribeSong(path);
  // The parts are looked for one by one, so the test doesn't fix their order or layout. The length
  // is the note's 192 ticks at division 96.
  for (const char* part : {"再生できます", "フォーマット: 0", "トラック数: 1", "分解能: 96", "長さ (100%): 0:01.000"})
    EXPECT_TRUE(text.contains(QString::fromUtf8(part))) << part;
  EXPECT_TRUE(SongPreview::DescribeSong(tmp_.path() + "/x").isEmpty());
}

// Each of our songs gives the code that loading it gives (the properties a
// stream refuses aside), and loaded ones their header's format and tracks.
TEST(PreviewFixtures, EveryFileSummarizes) {
  const std::vector<testsongs::FixtureEntry> songs = testsongs::Manifest();
  // Stops a missing manifest from passing as a loop over no songs.
  ASSERT_GT(songs.size(), 40u) << "no manifest in " << qPrintable(testsongs::FixtureDir());
  for (const testsongs::FixtureEntry& song : songs) {
    SCOPED_TRACE(qPrintable(song.file + QStringLiteral(": ") + song.what));
    const Summary s = SummarizeSong(testsongs::Fixture(song.file));
    // Songs listed with 5 or 6 are refused later, by the stream; reading their facts still
    // succeeds and gives 0.
    EXPECT_EQ(s.loadCode, song.code == 5 || song.code == 6 ? 0 : song.code);
    if (s.loadCode != 0) continue;
    EXPECT_EQ(s.facts.format, song.format);
    EXPECT_EQ(s.facts.tracks, song.tracks);
    // Songs with code 5 or 6 get this far too, but may have no length; the timing table above
    // expects -1 for such cases.
    if (song.code == 0) {
      EXPECT_GE(s.facts.lengthMicros, 0);
    }
  }
}

// Song texts are decoded from the default code page, CP932.
TEST(PreviewFixtures, ShiftJisTextsAreDecoded) {
  const Summary s = SummarizeSong(testsongs::Fixture(QStringLiteral("valid/text-shift-jis.mid")));
  EXPECT_TRUE(s.facts.text.contains(QStringLiteral("弥生の空は"))) << qPrintable(s.facts.text);
  EXPECT_EQ(s.facts.copyright, QStringLiteral("作者不詳 (パブリックドメイン)"));
}

}  // namespace
