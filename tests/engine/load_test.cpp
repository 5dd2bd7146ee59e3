/*
 * Checks what a load leaves behind: its result code, the stream, the window's look, the song's
 * facts and the state of each track. Songs are built from bytes, written to a file by Play and
 * loaded through PlayList, after which the tests read the player's state and the view. Defects are
 * made by cutting or patching a good song or by joining chunks that do not fit together. Where a
 * test loads several songs in a row on one player, what the earlier one left is often part of the
 * check.
 */
#include <QDir>

#include "engine_fixture.h"

namespace enginetest {
namespace {


// Key 0x3C goes on at tick 0 and off 0x60 = 96 ticks later, a quarter note in Song; Track adds the
// end-of-track.
const Bytes kNote = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00};

// last is the number of bytes to cut and must not exceed the size, or the subtraction wraps
// around.
Bytes Without(Bytes bytes, size_t last) {
  bytes.resize(bytes.size() - last);
  return bytes;
}

Bytes Division(uint8_t high, uint8_t low) {
  Bytes song = Song(kNote);
  // The division is the last two bytes of the 14-byte header: 8 for tag and length, then two each
  // for format, track count and division.
  song[12] = high;
  song[13] = low;
  return song;
}

using LoadTest = EngineTest;

TEST_F(LoadTest, ResultCodeForEachDefect) {
  struct Case {
    const char* name;
    Bytes bytes;
    int32_t code;
  };
  view.songsToPlay = 1000;  // keep short songs playing
  const Bytes track = Track(kNote);
  // Data that ends too early gives 8, while other bytes where an MTrk is due give 7; the two cases
  // with more tracks declared differ in just that. A header length of 8 moves the first track to 8
  // + 8 = 16, but the load expects it at 14. In the SMPTE cases the high byte is a negative frame
  // rate: 0xE7 is -25, and with 0x28 = 40 ticks a frame that makes 1000 ticks a second.
  const Case cases[] = {
      {"format 0 loads", Song(kNote), 0},
      {"format 1 loads", Smf(1, 96, {track, track}), 0},
      {"RIFF file is not MIDI", Cat({Text("RIFF"), Be32(4), Text("RMID")}), 3},
      {"empty file", {}, 8},
      {"three bytes are too short, not a wrong tag", Text("MTh"), 8},
      {"header cut after its length", Cat({Text("MThd"), Be32(6), {0}}), 8},
      {"format 2 is refused", Smf(2, 96, {track}), 4},
      {"zero tracks declared", Cat({Header(0, 0, 96), track}), 8},
      {"header length 8 puts MTrk at 16",
       Cat({Text("MThd"), Be32(8), {0, 0, 0, 1, 0, 96, 0, 0}, track}), 7},
      {"alien chunk between two tracks",
       Cat({Header(1, 2, 96), track, Text("Junk"), Be32(2), {0, 0}, track}), 7},
      {"one byte shorter than the last chunk declares", Without(Song(kNote), 1), 8},
      {"extra bytes after the last chunk", Cat({Song(kNote), Text("tail")}), 0},
      {"more tracks declared, data ends", Cat({Header(1, 2, 96), track}), 8},
      {"more tracks declared, other bytes follow",
       Cat({Header(1, 2, 96), track, Text("garbage!")}), 7},
      {"chunk length with its top bit set",
       Cat({Header(0, 1, 96), Text("MTrk"), Be32(0x80000004), {0, 0xFF, 0x2F, 0}}), 8},
      {"first delta beyond 32 bits",
       Cat({Header(0, 1, 96), Text("MTrk"), Be32(9), {0x88, 0x80, 0x80, 0x80, 0x00}, {0, 0xFF, 0x2F, 0}}),
       8},
      {"time division 0 is refused, the song plays", Division(0, 0), 6},
      {"SMPTE division of -16 fps is refused", Division(0xF0, 0x04), 6},
      {"SMPTE division of 25 fps is taken", Division(0xE7, 0x28), 0},
  };
  for (const Case& c : cases) {
    const int32_t code = Play(c.bytes);
    EXPECT_EQ(code, c.code) << c.name;
    const bool plays = code == 0 || code == 5 || code == 6;
    EXPECT_EQ(State().Playing, plays) << c.name;
    EXPECT_EQ(State().hStream != 0, plays) << c.name;
    // The view hears of refused songs as well as of those that play.
    EXPECT_EQ(view.results.back().second, code) << c.name;
    player.StopPlay();
    queue.Drain();
  }
}

// The old song is stopped even though the new one cannot take its place.
TEST_F(LoadTest, MissingFileGives9AndStopsWhatPlayed) {
  ASSERT_EQ(Play(Song(kNote)), 0);
  const QString caption = view.caption;
  EXPECT_EQ(PlayList({dir.filePath(QStringLiteral("absent.mid"))}), 9);
  EXPECT_EQ(State().hStream, 0u);
  EXPECT_FALSE(State().Playing);
  EXPECT_EQ(view.caption, caption);  // a failed load keeps the window's look
  EXPECT_TRUE(view.marquee);
  EXPECT_EQ(PlayList({dir.path()}), 9);  // a folder does not open as a song
}

TEST_F(LoadTest, ProgramResources) {
  // None of these names a resource: an unknown number, no digits, a letter, a negative number and
  // one too large for 32 bits.
  for (const char* entry : {"#12", "#", "#x", "#-7", "#99999999999"}) {
    EXPECT_EQ(PlayList({QString::fromLatin1(entry)}), 8) << entry;
  }
  // The number is shown as it was written, leading zeros included.
  ASSERT_EQ(PlayList({QStringLiteral("#007")}), 0);
  EXPECT_EQ(player.ScrollText, QStringLiteral("     ResID->007"));
  EXPECT_EQ(view.caption, QStringLiteral("TavikPlay ->#007"));
}

TEST_F(LoadTest, MapperAndDeviceIds) {
  // DeviceIndex is one more than the device's id, so 3 below asks for device 2.
  player.DeviceIndex = 1;  // device 0: the event log itself
  EXPECT_EQ(Play(Song(kNote)), 0);
  player.DeviceIndex = 3;  // no such device
  EXPECT_EQ(Play(Song(kNote)), 1);
  EXPECT_EQ(State().hStream, 0u);
}

TEST_F(LoadTest, PlayingAndIdleLooks) {
  ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("a b")));
  // The folder's name shows that the caption takes the whole path and the scroll text only the
  // file's name.
  const QString path = Write(Song(kNote), QStringLiteral("a b/song.mid"));
  ASSERT_EQ(PlayList({path}), 0);
  EXPECT_EQ(view.caption, QStringLiteral("TavikPlay ->") + path);
  EXPECT_EQ(player.ScrollText, QStringLiteral("     FileName->song.mid"));
  EXPECT_EQ(view.copyright, QString());
  EXPECT_TRUE(view.marquee);
  EXPECT_EQ(view.nowTempo, QStringLiteral(" 100%"));

  player.StopPlay();
  EXPECT_EQ(view.caption, QStringLiteral("Tavik"));
  EXPECT_EQ(view.copyright, QStringLiteral(" Not Entry"));
  EXPECT_FALSE(view.marquee);
  EXPECT_TRUE(State().SongData.isEmpty());
  EXPECT_TRUE(State().StreamBuf.empty());

  // Wipes the idle look the first stop left, so that the checks below can pass only if the second
  // stop sets it again.
  ResetView();
  player.CloseStream();  // nothing open: nothing happens
  player.StopPlay();     // nothing playing: the idle look all the same
  EXPECT_EQ(view.caption, QStringLiteral("Tavik"));
  EXPECT_EQ(view.copyright, QStringLiteral(" Not Entry"));
}

// The facts come from the bytes loaded and go with the song; a division the
// stream refuses takes no time by the engine's clock, and no length either.
TEST_F(LoadTest, SongFactsComeWithTheLoadAndGoWithTheSong) {
  ASSERT_EQ(Play(Song(Cat({{0x00, 0xFF, 0x03, 0x03}, Text("One"), kNote}))), 0);
  EXPECT_EQ(player.Song().title, QStringLiteral("One"));
  EXPECT_EQ(player.Song().tracks, 1);
  EXPECT_EQ(player.Song().lengthMicros, 500000);  // 96 ticks at the file format's default 500000 us
  ASSERT_EQ(Play(Division(0, 0)), 6);
  // With no title in the song, the file's name takes its place.
  EXPECT_EQ(player.Song().title, QStringLiteral("song.mid"));
  EXPECT_EQ(player.Song().lengthMicros, -1);
  EXPECT_EQ(player.Position(), 0);
  player.StopPlay();
  EXPECT_EQ(player.Song().title, QString());
  ASSERT_EQ(Play(Song(kNote)), 0);
  // A failed load must also drop the facts of the song it stopped.
  ASSERT_EQ(Play(Cat({Text("RIFF"), Be32(4), Text("RMID")})), 3);
  EXPECT_EQ(player.Song().title, QString());
}

TEST_F(LoadTest, LoopOneFollowsThePlaylistSize) {
  const QString path = Write(Song(kNote));
  ASSERT_EQ(PlayList({path}), 0);
  EXPECT_TRUE(State().LoopOne);
  // The same file twice is still two entries: the list's size counts, not how many different files
  // it holds.
  ASSERT_EQ(PlayList({path, path}), 0);
  EXPECT_FALSE(State().LoopOne);
}

TEST_F(LoadTest, TrackStateAfterLoad) {
  // 480 = 3 * 128 + 96, so this delta takes two bytes and shows that the track's start is moved
  // past all of it.
  const Bytes first = Cat({Vlq(480), {0x90, 0x3C, 0x64}});
  ASSERT_EQ(Play(Smf(1, 480, {Track(first), Track(kNote)})), 0);
  const Mdl_Midi::PlayerState& s = State();
  EXPECT_EQ(s.TrackCount, 2);
  EXPECT_EQ(s.TimeDiv, 480);
  EXPECT_EQ(s.TrackTop[0], 14 + 8 + 2);  // behind the two-byte first delta
  // Header 14, first chunk's tag and length 8, its data 9 (five bytes of event and four of
  // end-of-track), second chunk's tag and length 8, then a one-byte delta: 40.
  EXPECT_EQ(s.TrackTop[1], 14 + 8 + 9 + 8 + 1);
  EXPECT_EQ(s.TrackEnd[1], static_cast<int32_t>(s.SongData.size()));
  EXPECT_EQ(s.TrackStatus[0], 0x90);  // 0x80 at load, then read by the first fill
  EXPECT_EQ(s.StreamHdr.lpData, s.StreamBuf.data());
  EXPECT_EQ(s.StreamHdr.dwBufferLength, 6400u);
}

}  // namespace
}  // namespace enginetest
