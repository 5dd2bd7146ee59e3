// Transposition where the stream hands messages to its device: what a note
// sounding at a change, a note moved out of range, key pressure and the
// drums' channel come out as.
#include <gtest/gtest.h>

#include <variant>

#include "stream_support.h"

namespace midi::test {
namespace {

// The 8 is the record's size in bytes: the size field and the 4-byte shift.
MMRESULT SetTranspose(HMIDISTRM stream, int32_t semitones) {
  MIDIPROPTRANSPOSE record{8, semitones};
  return midiStreamProperty(stream, &record, MIDIPROP_SET | MIDIPROP_TRANSPOSE);
}

using KeyShifts = StreamTest;

// A change of transposition, or messages sent at once (the synchronous clock).
using Step = std::variant<int, std::vector<Bytes>>;

// Each case plays its steps on a fresh stream, so that no shift or sounding key carries over from
// the one before.
TEST_F(KeyShifts, NotesMoveAndEndOnTheKeyTheyStartedOn) {
  // In the third case key 60 is struck at shifts 0 and 1 and sounds as 60 and 61. Pressure goes to
  // the newer, 61; the note-offs end 60, then 61, and the third, with nothing left to match, takes
  // the shift in force: 62. In the fourth, 116 + 12 = 128 is dropped, and so is its note-off after
  // the change to 0, while 115 was sent as 127 and ends as 127.
  const struct {
    const char* name;
    std::vector<Step> steps;
    std::vector<Bytes> sent;
  } cases[] = {
      {"notes and key pressure move; drums and the rest stay",
       {5, std::vector<Bytes>{{0x90, 60, 100}, {0xA0, 60, 30}, {0x80, 60, 64}, {0x99, 36, 90},
                              {0xA9, 36, 9}, {0x89, 36, 0}, {0xB0, 60, 1}, {0xE0, 60, 64},
                              {0xD0, 60}, {0xC0, 60}}},
       {{0x90, 65, 100}, {0xA0, 65, 30}, {0x80, 65, 64}, {0x99, 36, 90}, {0xA9, 36, 9},
        {0x89, 36, 0}, {0xB0, 60, 1}, {0xE0, 60, 64}, {0xD0, 60}, {0xC0, 60}}},
      {"a note sounding at a change ends, and is pressed, on its own key",
       {std::vector<Bytes>{{0x91, 60, 100}}, -3,
        std::vector<Bytes>{{0xA1, 60, 20}, {0x91, 62, 100}, {0x91, 60, 0}, {0x81, 62, 0}}},
       {{0x91, 60, 100}, {0xA1, 60, 20}, {0x91, 59, 100}, {0x91, 60, 0}, {0x81, 59, 0}}},
      {"a key struck again after a change: each note-off ends the oldest",
       {std::vector<Bytes>{{0x92, 60, 100}}, 1, std::vector<Bytes>{{0x92, 60, 90}}, 2,
        std::vector<Bytes>{{0xA2, 60, 5}, {0x82, 60, 0}, {0x82, 60, 0}, {0x82, 60, 0}}},
       {{0x92, 60, 100}, {0x92, 61, 90}, {0xA2, 61, 5}, {0x82, 60, 0}, {0x82, 61, 0},
        {0x82, 62, 0}}},
      {"a note moved out of range is sent neither on nor off, also after a change",
       {12, std::vector<Bytes>{{0x90, 116, 100}, {0x90, 115, 100}, {0xA0, 116, 7}}, 0,
        std::vector<Bytes>{{0x80, 116, 0}, {0x80, 115, 0}, {0x90, 116, 1}}, -12,
        std::vector<Bytes>{{0x90, 11, 1}, {0x80, 11, 0}, {0x80, 116, 0}}},
       {{0x90, 127, 100}, {0x80, 127, 0}, {0x90, 116, 1}, {0x80, 116, 0}}},
      {"messages that are no channel message pass as they stand",
       {7, std::vector<Bytes>{{0x90, 0xBC, 100}, {0x90, 60, 0x80}, {0xF8}}},
       {{0x90, 0xBC, 100}, {0x90, 60, 0x80}, {0xF8}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    openStream(ClockMode::Synchronous);
    // A stream opens paused; without the restart nothing would be sent.
    midiStreamRestart(stream);
    for (const Step& step : c.steps) {
      if (const int* semitones = std::get_if<int>(&step)) {
        ASSERT_EQ(SetTranspose(stream, *semitones), MMSYSERR_NOERROR);
        continue;
      }
      BufferWriter buffer;
      // A message of one or two bytes is filled up with zeros, which the stream leaves out again
      // when it sends by status.
      for (const Bytes& m : std::get<std::vector<Bytes>>(step))
        buffer.shortMsg(0, m[0], m.size() > 1 ? m[1] : 0, m.size() > 2 ? m[2] : 0);
      out(buffer.bytes);
    }
    EXPECT_EQ(sentBytes(), c.sent);
    midiStreamClose(stream);
    // Keeps TearDown from closing the handle again. The log is cleared after the close, so that
    // whatever the close sends is not counted in the next case.
    stream = 0;
    log->clear();
  }
}

// The change reaches what is in the stream's hands already; a stop (and a
// pause) silences the keys as sent, and forgets them.
TEST_F(KeyShifts, AChangeReachesWhatIsQueuedAndAStopSilencesTheKeysSent) {
  openStream();
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(0, 0x99, 38, 100).bytes);
  // Both notes are still queued, the stream being paused: key 60 goes out as 67, while 38 on the
  // drums' channel stays.
  ASSERT_EQ(SetTranspose(stream, 7), MMSYSERR_NOERROR);
  midiStreamRestart(stream);
  waitForDone(1);
  // Key 67 is sounding now; the stop must end 67, not 60 - 2 = 58.
  ASSERT_EQ(SetTranspose(stream, -2), MMSYSERR_NOERROR);
  midiStreamStop(stream);
  out(BufferWriter().shortMsg(0, 0x80, 60, 0).bytes);
  midiStreamRestart(stream);
  waitForDone(2);
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x90, 67, 100},
                                             {0x99, 38, 100},
                                             {0x80, 67, 0},
                                             {0x89, 38, 0},
                                             {0xB0, 64, 0},
                                             {0xB9, 64, 0},
                                             {0x80, 58, 0}}));  // none kept: as one would go now
  MIDIPROPTRANSPOSE read{8, 0};
  ASSERT_EQ(midiStreamProperty(stream, &read, MIDIPROP_GET | MIDIPROP_TRANSPOSE),
            MMSYSERR_NOERROR);
  // The stop forgot the sounding keys but kept the transposition.
  EXPECT_EQ(read.semitones, -2);
  EXPECT_EQ(SetTranspose(stream, 128), MMSYSERR_INVALPARAM);
  EXPECT_EQ(SetTranspose(stream, -128), MMSYSERR_INVALPARAM);
}

}  // namespace
}  // namespace midi::test
