/*
 * Plays small hand-made songs through the engine's player and checks the stream buffer it builds
 * from them. Most tests decode the buffer into events of delta, word and parameter bytes; the room
 * tests also look at the recorded size and ask for the next buffer. Player, queue and view last
 * for a whole test, so tests that loop over cases stop the player and drain the queue before the
 * next song.
 */
#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;

// Marks in an event's word: kLong is joined with the byte count of a long message, kTempo with the
// microseconds per quarter note. A channel message has neither.
constexpr uint32_t kLong = 0x80000000u;
constexpr uint32_t kTempo = 0x01000000u;

// The status goes in the lowest byte and the data bytes above it: Short(0x90, 0x3C, 0x64) is
// 0x00643C90.
uint32_t Short(uint8_t status, uint8_t first, uint8_t second = 0) {
  return static_cast<uint32_t>(status | first << 8 | second << 16);
}

// count notes at delta 0, each with its status byte: 12 buffer bytes each.
Bytes Notes(int count) {
  Bytes out;
  for (int i = 0; i < count; ++i) out.insert(out.end(), {0x00, 0x90, 0x3C, 0x64});
  return out;
}

// The F0 alone is one byte, padded to 4 behind the 12 bytes of the event's head. Those 4 extra
// bytes are what lets a run of 12-byte notes land on 6388, which is no multiple of 12.
const Bytes kEmptySysEx = {0x00, 0xF0, 0x00};  // 16 buffer bytes

using BuilderTest = EngineTest;

// The count includes the F0 status byte but not an F7, and leaves out the padding: F0 of length 5
// counts 6 and takes 8 bytes, F7 of length 3 counts 3 and takes 4.
TEST_F(BuilderTest, LongMessageLayouts) {
  struct Case {
    const char* name;
    Bytes event;
    uint32_t count;
    Bytes params;
  };
  const Case cases[] = {
      {"F0 of length 5", {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}, 6,
       {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7, 0x00, 0x00}},
      {"F0 of length 0", {0xF0, 0x00}, 1, {0xF0, 0x00, 0x00, 0x00}},
      {"F7 of length 3", {0xF7, 0x03, 0x01, 0x02, 0x03}, 3, {0x01, 0x02, 0x03, 0x00}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(Play(Song(Cat({{0x05}, c.event, {0x00, 0x90, 0x3C, 0x64}}))), 0) << c.name;
    const std::vector<Event> events = DecodeBuffer();
    ASSERT_EQ(events.size(), 2u) << c.name;
    EXPECT_EQ(events[0].delta, 5) << c.name;
    EXPECT_EQ(events[0].word, kLong | c.count) << c.name;
    EXPECT_EQ(events[0].params, c.params) << c.name;
    // The note after the long message shows where that message ended: 12 bytes of head plus the
    // padded parameters, so offset 20 in the first case.
    EXPECT_EQ(events[1].offset, static_cast<int32_t>(12 + c.params.size())) << c.name;
    player.StopPlay();
    queue.Drain();
  }
}

TEST_F(BuilderTest, ShortAndTempoLayouts) {
  ASSERT_EQ(Play(Song({0x00, 0x90, 0x3C, 0x64,     // note on with its status
                       0x10, 0x3C, 0x00,           // the same in running status
                       0x20, 0xC1, 0x05,           // one data byte
                       0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20,  // 500000 us per quarter
                       0x30, 0xE2, 0x00, 0x40})),
            0);
  const std::vector<Event> e = DecodeBuffer();
  ASSERT_EQ(e.size(), 5u);
  EXPECT_EQ(e[0].word, Short(0x90, 0x3C, 0x64));
  // Running status is written out in full: the buffer's word has the 0x90 that the track left out.
  EXPECT_EQ(e[1].word, Short(0x90, 0x3C, 0x00));
  EXPECT_EQ(e[2].word, Short(0xC1, 0x05));
  EXPECT_EQ(e[3].word, kTempo | 500000u);
  EXPECT_EQ(e[4].word, Short(0xE2, 0x00, 0x40));
  EXPECT_EQ(e[1].delta, 0x10);
  EXPECT_EQ(e[4].delta, 0x30);
  // Five events of 12 bytes each; the tempo change takes no more room than a note.
  EXPECT_EQ(State().StreamHdr.dwBytesRecorded, 60u);
  EXPECT_EQ(State().StreamHdr.dwFlags & midi::MHDR_PREPARED, midi::MHDR_PREPARED);
  EXPECT_EQ(State().Tempo, 500000);
}

// None of the events before the note reaches the buffer, but their deltas add up in the note's
// own: 45 ticks in all. A lost delta would make the note, and all after it, sound early.
TEST_F(BuilderTest, SkippedEventsLeaveTheirTicksWithTheTrack) {
  ASSERT_EQ(Play(Song({0x01, 0xF1, 0x10,              //
                       0x02, 0xF2, 0x10, 0x20,        //
                       0x03, 0xF3, 0x10,              //
                       0x04, 0xF6, 0x05, 0xF8, 0x06, 0xFE,  //
                       0x07, 0xFF, 0x03, 0x02, 'n', 'm',    // track name
                       0x08, 0xFF, 0x58, 0x04, 4, 2, 24, 8,  // time signature
                       0x09, 0x90, 0x3C, 0x64})),
            0);
  const std::vector<Event> e = DecodeBuffer();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].delta, 1 + 2 + 3 + 4 + 5 + 6 + 7 + 8 + 9);
  EXPECT_EQ(e[0].word, Short(0x90, 0x3C, 0x64));
}

TEST_F(BuilderTest, TextAndCopyrightGoToScrollText) {
  const std::string longText(200, 'x');
  // A length of 200 needs two bytes in the track, so the text also tests a length of more than one
  // byte.
  ASSERT_EQ(Play(Song(Cat({{0x00, 0xFF, 0x01}, Vlq(200), Text(longText),
                           {0x00, 0xFF, 0x02, 0x04, 0x82, 0xA0, 'a', 'b'}}))),
            0);
  EXPECT_EQ(State().SongText, QByteArray::fromStdString(longText));
  EXPECT_EQ(State().CopyrightText, "\x82\xA0" "ab");  // the bytes, read where shown
  const QString expected = QStringLiteral("     FileName->song.mid") + QStringLiteral("     text->") +
                           QString::fromStdString(longText) + QStringLiteral("     Copyright->あab");
  EXPECT_EQ(player.ScrollText, expected);
  // The view gets the first 18 characters of the scroll text: five spaces, "FileName->" and "son".
  EXPECT_EQ(view.copyright, expected.left(18));
}

// A newline used to blank the rest of the info line.
TEST_F(BuilderTest, ControlCharactersInSongTextsShowAsOneSpace) {
  ASSERT_EQ(Play(Song(Cat({{0x00, 0xFF, 0x01, 0x07}, Text("a\r\nb\tc\x1F"),
                           {0x00, 0xFF, 0x02, 0x03}, Text("\nd\x01")}))),
            0);
  EXPECT_EQ(State().SongText, "a\r\nb\tc\x1F");  // kept as the song has it
  EXPECT_EQ(player.ScrollText, QStringLiteral("     FileName->song.mid     text->a b c      Copyright-> d "));
}

// The rules of room, each with a buffer pushed to the edge in question.
TEST_F(BuilderTest, ChannelMessageMetAt6388WaitsForTheNextBuffer) {
  struct Case {
    const char* name;
    Bytes last;
    uint32_t word;
  };
  const Case cases[] = {
      {"with its status byte", {0x07, 0x91, 0x40, 0x50}, Short(0x91, 0x40, 0x50)},
      {"in running status", {0x07, 0x40, 0x50}, Short(0x90, 0x40, 0x50)},
  };
  for (const Case& c : cases) {
    // 16 + 531 * 12 = 6388 bytes are filled when the last message is met. Its 12 bytes would end
    // at 6400, yet a channel message is held back.
    ASSERT_EQ(Play(Song(Cat({kEmptySysEx, Notes(531), c.last}))), 0) << c.name;
    EXPECT_EQ(State().StreamHdr.dwBytesRecorded, 6388u) << c.name;
    ASSERT_TRUE(NextBuffer()) << c.name;
    const std::vector<Event> e = DecodeBuffer();
    ASSERT_FALSE(e.empty()) << c.name;
    EXPECT_EQ(e[0].delta, 7) << c.name;
    // The message held back keeps its delta of 7 and its status; in the second case the 0x90 comes
    // from the notes in the buffer before.
    EXPECT_EQ(e[0].word, c.word) << c.name;
    player.StopPlay();
    queue.Drain();
  }
}

TEST_F(BuilderTest, TempoMetAt6388FillsTheBufferTo6400) {
  // The same 6388 bytes as in the test above, but a tempo change is still taken in: 6388 + 12 =
  // 6400.
  ASSERT_EQ(Play(Song(Cat({kEmptySysEx, Notes(531), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20}}))),
            0);
  EXPECT_EQ(State().StreamHdr.dwBytesRecorded, 6400u);
  EXPECT_EQ(DecodeBuffer().back().word, kTempo | 500000u);
}

TEST_F(BuilderTest, LongEventEndingExactlyAt6388IsDeferred) {
  const Bytes sysex = {0x03, 0xF0, 0x0B, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 0xF7};  // padded to 12
  // 16 + 530 * 12 = 6376 bytes stand before the sysex. Its 12 data bytes alone bring that to 6388,
  // and with the head to 6400; it waits for the next buffer, where it keeps its delta of 3.
  ASSERT_EQ(Play(Song(Cat({kEmptySysEx, Notes(530), sysex}))), 0);
  EXPECT_EQ(State().StreamHdr.dwBytesRecorded, 6376u);
  ASSERT_TRUE(NextBuffer());
  const std::vector<Event> e = DecodeBuffer();
  ASSERT_FALSE(e.empty());
  EXPECT_EQ(e[0].delta, 3);
  EXPECT_EQ(e[0].word, kLong | 12u);
}

TEST_F(BuilderTest, SameTickEventsGoTrackByTrackInRuns) {
  // Track 1 is due first; at tick 10 both tracks have two events.
  const Bytes track0 = {0x0A, 0x90, 0x01, 0x01, 0x00, 0x90, 0x02, 0x01};
  const Bytes track1 = {0x05, 0x91, 0x10, 0x01, 0x05, 0x91, 0x11, 0x01, 0x00, 0x91, 0x12, 0x01};
  // After the event at tick 5, track 0 writes both of its events of tick 10 before track 1 writes
  // its two, although track 1 wrote last. Only the first event of tick 10 has a delta, 10 - 5 = 5;
  // the others have 0.
  ASSERT_EQ(Play(Smf(1, 96, {Track(track0), Track(track1)})), 0);
  std::vector<std::pair<int32_t, uint8_t>> order;
  // The first data byte, the note number, differs in every event and so names it in the expected
  // order.
  for (const Event& e : DecodeBuffer()) order.emplace_back(e.delta, (e.word >> 8) & 0xFF);
  EXPECT_THAT(order, ElementsAre(std::pair<int32_t, uint8_t>{5, 0x10}, std::pair<int32_t, uint8_t>{5, 0x01},
                                 std::pair<int32_t, uint8_t>{0, 0x02}, std::pair<int32_t, uint8_t>{0, 0x11},
                                 std::pair<int32_t, uint8_t>{0, 0x12}));
}

// The slider is the speed in percent, so the tempo written is the song's times 100 / slider. In
// the last row 0x200000 is 2097152, which at 10 would be 20971520, more than the 16777215 that 24
// bits hold.
TEST_F(BuilderTest, TempoIsScaledByTheRate) {
  struct Case {
    int slider;
    uint8_t tempo[3];
    uint32_t param;
  };
  const Case cases[] = {
      {50, {0x07, 0xA1, 0x20}, 1000000},   // 500000 at 0.5: twice
      {150, {0x07, 0xA1, 0x20}, 333333},   // 500000 / 1.5, rounded
      {200, {0x07, 0xA1, 0x21}, 250000},   // 250000.5: the half goes to even
      {200, {0x07, 0xA1, 0x23}, 250002},   // 250001.5
      {10, {0x20, 0x00, 0x00}, 0xFFFFFF},  // scaled tempo beyond 24 bits is clamped
  };
  for (const Case& c : cases) {
    view.tempo = c.slider;
    ASSERT_EQ(Play(Song({0x00, 0xFF, 0x51, 0x03, c.tempo[0], c.tempo[1], c.tempo[2]})), 0);
    EXPECT_EQ(DecodeBuffer().at(0).word, kTempo | c.param) << c.slider;
    player.StopPlay();
    queue.Drain();
  }
}

// Bad tracks: each row's name is the defect.
TEST_F(BuilderTest, BrokenTracksEndWhereTheyBreak) {
  struct Case {
    const char* name;
    std::vector<Bytes> tracks;  // chunks, built with Track() or by hand
    std::vector<uint32_t> written;
  };
  const Bytes on = {0x00, 0x90, 0x3C, 0x64};
  const Bytes other = {0x00, 0x91, 0x50, 0x40};
  // Passing false to Track leaves out the end-of-track event. The delta 88 80 80 80 00 is 8 * 2^28
  // = 2^31, one more than a signed 32-bit number holds. In the pending row 87 FF FF FF 7F is 2^31
  // - 1, which is still allowed; the F6 is skipped and leaves its ticks, and the next delta of 1
  // takes the sum over the edge. The short tempo takes 07 00 90 as its value but moves on by its
  // stated length of 1, so the note behind it is still read whole.
  const Case cases[] = {
      {"event cut off by the chunk end is dropped", {Track(Cat({on, {0x00, 0x90, 0x3C}}), false)},
       {Short(0x90, 0x3C, 0x64)}},
      {"track without end-of-track ends at its chunk end",
       {Track(on, false), Track(other)}, {Short(0x90, 0x3C, 0x64), Short(0x91, 0x50, 0x40)}},
      {"delta beyond 32 bits ends the track",
       {Track(Cat({on, {0x88, 0x80, 0x80, 0x80, 0x00, 0x90, 0x3D, 0x64}}))}, {Short(0x90, 0x3C, 0x64)}},
      {"pending ticks beyond 32 bits end the track",
       {Track(Cat({on, {0x87, 0xFF, 0xFF, 0xFF, 0x7F, 0xF6, 0x01, 0x90, 0x3D, 0x64}})), Track(other)},
       {Short(0x90, 0x3C, 0x64), Short(0x91, 0x50, 0x40)}},
      {"meta length past the track end ends the track",
       {Track(Cat({on, {0x00, 0xFF, 0x01, 0x7F, 'a', 'b'}}), false)}, {Short(0x90, 0x3C, 0x64)}},
      {"short tempo reads three bytes",
       {Track({0x00, 0xFF, 0x51, 0x01, 0x07, 0x00, 0x90, 0x3C, 0x64})},
       {kTempo | 0x070090u, Short(0x90, 0x3C, 0x64)}},
      {"short tempo whose three bytes leave the track is cut off",
       {Track({0x00, 0xFF, 0x51, 0x01, 0x07, 0x00}, false), Track(other)}, {Short(0x91, 0x50, 0x40)}},
      {"sysex length past the track end ends the track",
       {Track(Cat({on, {0x00, 0xF0, 0x10, 0x01}}), false)}, {Short(0x90, 0x3C, 0x64)}},
      {"tracks that write nothing still end the song",
       {Track({0x00, 0xFF, 0x03, 0x01, 'x'}, false), Track({0x00, 0x90, 0x3C}, false)}, {}},
  };
  for (const Case& c : cases) {
    const uint16_t format = c.tracks.size() > 1 ? 1 : 0;
    ASSERT_EQ(Play(Smf(format, 96, c.tracks)), 0) << c.name;
    std::vector<uint32_t> words;
    for (const Event& e : DecodeBuffer()) words.push_back(e.word);
    EXPECT_THAT(words, ElementsAreArray(c.written)) << c.name;
    // However a track breaks, the song must still come to its end, even when nothing was written.
    EXPECT_TRUE(RunToIdle(10)) << c.name;
    player.StopPlay();
    queue.Drain();
    // The view's marks of a finished song are put back by hand, so that the next row does not
    // start with those of this one.
    view.idle = false;
    view.songsEnded = 0;
  }
}

TEST_F(BuilderTest, EmptyEscapeWritesNothingAndKeepsItsTicks) {
  // The escape's 10 ticks pass to the note: 10 + 5 = 15.
  ASSERT_EQ(Play(Song({0x0A, 0xF7, 0x00, 0x05, 0x90, 0x3C, 0x64})), 0);
  const std::vector<Event> e = DecodeBuffer();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].delta, 15);
}

TEST_F(BuilderTest, LongMessageThatCanNeverFitIsPassedOver) {
  // The F0 and 6387 data bytes make 6388, already a multiple of 4. That is too much even for an
  // empty buffer, so holding the message back would never end; it is dropped and its 10 ticks go
  // to the note.
  const Bytes huge = Cat({{0x0A, 0xF0}, Vlq(6387), Bytes(6387, 0x01)});  // padded size 6388
  ASSERT_EQ(Play(Song(Cat({huge, {0x05, 0x90, 0x3C, 0x64}}))), 0);
  const std::vector<Event> e = DecodeBuffer();
  ASSERT_EQ(e.size(), 1u);
  EXPECT_EQ(e[0].delta, 15);
  EXPECT_EQ(e[0].word, Short(0x90, 0x3C, 0x64));
  EXPECT_TRUE(RunToIdle(10));
}

}  // namespace
}  // namespace enginetest
