// The synchronous clock runs the virtual clock's scheduling on the caller's
// thread: the same stream, played the same way, gives the same messages at
// the same times and hands back the same buffers in the same order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "stream_support.h"

namespace midi::test {
namespace {

MMRESULT SetProperty(HMIDISTRM stream, uint32_t which, uint32_t value) {
  MIDIPROPTEMPO record{8, value};
  return midiStreamProperty(stream, &record, MIDIPROP_SET | which);
}

// What a played stream leaves behind, as one comparable record.
struct Played {
  std::vector<std::string> lines;  // each message: time, due, bytes
  std::vector<std::pair<size_t, uint32_t>> done;  // which buffer came back, with its flags
  bool operator==(const Played&) const = default;
};

class Clocks : public StreamTest {
 protected:
  // Buffers handed over before and after the restart, tempo events and a
  // tempo property mid-song, a division change, long messages, an empty
  // buffer, and a stop that finds a note sounding and the pedal down.
  Played Play(ClockMode clock) {
    openStream(clock);
    std::vector<MIDIHDR*> headers;
    EXPECT_EQ(SetProperty(stream, MIDIPROP_TIMEDIV, 480), MMSYSERR_NOERROR);
    EXPECT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 400000), MMSYSERR_NOERROR);
    headers.push_back(out(BufferWriter()
                              .shortMsg(0, 0xC0, 5)
                              .shortMsg(0, 0x90, 60, 100)
                              .tempo(240, 250000)
                              .shortMsg(240, 0x80, 60, 0)
                              .longMsg(10, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
                              .nop(480)
                              .bytes));
    headers.push_back(out({}));
    midiStreamRestart(stream);
    headers.push_back(out(BufferWriter().shortMsg(7, 0xB1, 64, 127).tempo(3, 1000000).bytes));
    waitForDone(3);
    // Whatever the scheduler has sent by now is all of it: the property
    // rebases at the last event on either clock.
    EXPECT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 600000), MMSYSERR_NOERROR);
    headers.push_back(out(BufferWriter().shortMsg(100, 0x91, 62, 90).nop(960).bytes));
    headers.push_back(out(BufferWriter().shortMsg(1, 0x92, 64, 80).nop(0x7FFFFF).bytes));
    waitForDone(5);
    EXPECT_EQ(midiStreamStop(stream), MMSYSERR_NOERROR);
    queue.Drain();

    Played played;
    for (const LoggedMessage& m : log->messages()) {
      std::string line = std::to_string(m.due) + " ";
      AppendLogLine(line, m.time, m.bytes.data(), m.bytes.size());
      played.lines.push_back(line);
    }
    for (const Done& d : done) {
      const size_t index = std::find(headers.begin(), headers.end(), d.header) - headers.begin();
      played.done.emplace_back(index, d.flags);
    }
    midiStreamClose(stream);
    stream = 0;
    log->clear();
    done.clear();
    return played;
  }
};

TEST_F(Clocks, SynchronousPlaysExactlyAsTheVirtualClock) {
  const Played threaded = Play(ClockMode::Virtual);
  const Played synchronous = Play(ClockMode::Synchronous);
  ASSERT_EQ(threaded.lines.size(), 11u);  // 7 messages, then the stop's note-offs and pedal-ups
  EXPECT_EQ(synchronous.lines, threaded.lines);
  EXPECT_EQ(synchronous.done, threaded.done);
}

TEST_F(Clocks, SynchronousSendsBeforeTheCallReturnsAndOnlyWhileRunning) {
  openStream(ClockMode::Synchronous);
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(96, 0x80, 60, 0).bytes);
  EXPECT_TRUE(log->messages().empty());  // paused: nothing is due yet
  midiStreamRestart(stream);
  EXPECT_EQ(log->messages().size(), 2u);
  out(BufferWriter().shortMsg(96, 0xF8).bytes);
  EXPECT_EQ(log->messages().size(), 3u);
  EXPECT_EQ(log->messages().back().due, 1'000'000'000);
  queue.Drain();
  EXPECT_EQ(done.size(), 2u);
}

}  // namespace
}  // namespace midi::test
