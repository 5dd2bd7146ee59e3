// The stream service end to end on the virtual clock: real scheduler threads,
// the event-log device, notifications drained on the test thread.
#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <thread>

#include "stream_support.h"

namespace midi::test {
namespace {

// Due times are in nanoseconds; this is one millisecond.
constexpr StreamNanos kMs = 1'000'000;

std::vector<StreamNanos> DueTimes(const EventLog& log) {
  std::vector<StreamNanos> times;
  for (const LoggedMessage& m : log.messages()) times.push_back(m.due);
  return times;
}

// Serves the time division too: both records are a size, here 8 bytes, followed by one 32-bit
// value.
MMRESULT SetProperty(HMIDISTRM stream, uint32_t which, uint32_t value) {
  MIDIPROPTEMPO record{8, value};
  return midiStreamProperty(stream, &record, MIDIPROP_SET | which);
}

using Service = StreamTest;

// The status alone sets how many bytes of a short message go out: 0xC5 sends two, 0xF8 one. A long
// message keeps its own length, so {0xF7, 0x43} goes out as two bytes although its record is
// padded to four.
TEST_F(Service, SendsShortMessagesByTheirLengthAndLongOnesAsTheyStand) {
  openStream();
  const Bytes sysex = {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7};
  out(BufferWriter()
          .shortMsg(0, 0xC5, 7, 0x55)  // the unused byte is not sent
          .shortMsg(0, 0x93, 60, 100)
          .shortMsg(0, 0xF8, 1, 2)
          .shortMsg(0, 0xF2, 0x10, 0x20)
          .shortMsg(0, 0xF0)  // cannot travel short: nothing
          .longMsg(0, sysex)
          .longMsg(0, {0xF7, 0x43})
          .bytes);
  // Streams open paused, which lets a test queue everything first and then start at time 0.
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0xC5, 7},
                                             {0x93, 60, 100},
                                             {0xF8},
                                             {0xF2, 0x10, 0x20},
                                             sysex,
                                             {0xF7, 0x43}}));
}

// At the starting 96 ticks and 500000 microseconds a quarter, 96 ticks last 500 ms. The next 96
// run at 250000 and end at 750 ms, 48 more at 875 ms, and the last 48, at 1000000, take 500 ms and
// end at 1375 ms.
TEST_F(Service, TempoEventsChangeTheTimelineAtTheirTick) {
  openStream();
  out(BufferWriter()
          .shortMsg(0, 0x90, 60, 1)
          .shortMsg(96, 0x90, 61, 1)   // 500 ms
          .tempo(0, 250000)
          .shortMsg(96, 0x90, 62, 1)   // + 250 ms
          .tempo(48, 1000000)          // at 875 ms
          .shortMsg(48, 0x90, 63, 1)   // + 500 ms
          .bytes);
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{0, 500 * kMs, 750 * kMs, 1375 * kMs}));
  // On the virtual clock a message is sent exactly when it is due, however long the test really
  // takes.
  for (const LoggedMessage& m : log->messages()) EXPECT_EQ(m.time, m.due);
}

TEST_F(Service, TempoPropertyWhilePausedAppliesFromTheStart) {
  openStream();
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 250000), MMSYSERR_NOERROR);
  // A tempo of 0 reports success but leaves 250000 in force, hence 250 ms for the 96 ticks below.
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 0), MMSYSERR_NOERROR);  // ignored
  out(BufferWriter().shortMsg(96, 0xF8).bytes);
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{250 * kMs}));
}

TEST_F(Service, TempoPropertyMidStreamRebasesAtTheLastEventAndLateBuffersKeepTheTimeline) {
  openStream();
  out(BufferWriter().shortMsg(96, 0xF8).nop(96).bytes);  // done at 1000 ms
  midiStreamRestart(stream);
  // The tempo must change only after tick 192 has been reached, or the rebase point would depend
  // on thread timing.
  waitForDone(1);
  // However late the next buffer comes, it continues the same timeline.
  std::this_thread::sleep_for(std::chrono::milliseconds(30));
  // The time already played stays as it was: 0xFA is due at 1000 ms and 0xFC 96 ticks later, at
  // 2000 ms. Applied from tick 0, the new tempo would put 0xFA at 2000 ms.
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 1000000), MMSYSERR_NOERROR);
  out(BufferWriter().shortMsg(0, 0xFA).shortMsg(96, 0xFC).bytes);
  waitForDone(2);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{500 * kMs, 1000 * kMs, 2000 * kMs}));
}

// The rate is a float, so it needs its own record and cannot go through SetProperty.
MMRESULT SetRate(HMIDISTRM stream, float rate) {
  MIDIPROPRATE record{8, rate};
  return midiStreamProperty(stream, &record, MIDIPROP_SET | MIDIPROP_RATE);
}

// A tempo is taken as worked out for the rate set when it was handed over; a
// new rate reaches the tempo in force and the tempo events queued already.
TEST_F(Service, RateRescalesTheTempoInForceAndTheTempoEventsHandedOver) {
  openStream();
  out(BufferWriter()
          .tempo(0, 500000)
          .shortMsg(96, 0xF8)          // 500 ms
          .tempo(0, 1000000)
          .shortMsg(96, 0xF8)          // + 1000 ms
          .bytes);
  // Set after the hand-over, so both queued tempos are divided by 2: 500000 becomes 250000 and
  // 1000000 becomes 500000, giving 250 ms and then 250 + 500 = 750 ms.
  ASSERT_EQ(SetRate(stream, 2.0f), MMSYSERR_NOERROR);  // before a message is sent
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{250 * kMs, 750 * kMs}));

  midiStreamPause(stream);
  // From rate 2 to 0.5 is a factor of 4: the 500000 in force becomes 2000000, so the next 96 ticks
  // end at 750 + 2000 = 2750 ms. The buffer below comes after this call, so its tempo of 250000 is
  // not rescaled and adds 250 ms.
  ASSERT_EQ(SetRate(stream, 0.5f), MMSYSERR_NOERROR);  // the tempo in force, rescaled
  out(BufferWriter()
          .shortMsg(96, 0xF8)          // + 2000 ms
          .tempo(0, 250000)            // worked out for 0.5: as it stands
          .shortMsg(96, 0xF8)          // + 250 ms
          .bytes);
  midiStreamRestart(stream);
  waitForDone(2);
  EXPECT_EQ(DueTimes(*log),
            (std::vector<StreamNanos>{250 * kMs, 750 * kMs, 2750 * kMs, 3000 * kMs}));
  // The 0 is only a start value that the read must overwrite.
  MIDIPROPRATE rate{8, 0};
  ASSERT_EQ(midiStreamProperty(stream, &rate, MIDIPROP_GET | MIDIPROP_RATE), MMSYSERR_NOERROR);
  EXPECT_EQ(rate.rate, 0.5f);
}

TEST_F(Service, SmpteTimeFollowsTheRate) {
  openStream();
  // The high byte 0xE7 is -25 as a signed byte, for 25 frames a second, and the low byte 0x28 is
  // 40 ticks a frame: 1000 ticks a second. The 1000 ticks below would last a second, and rate 2
  // halves that.
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TIMEDIV, 0xE728), MMSYSERR_NOERROR);  // 1 ms a tick
  ASSERT_EQ(SetRate(stream, 2.0f), MMSYSERR_NOERROR);
  out(BufferWriter().tempo(0, 100000).shortMsg(1000, 0xF8).bytes);  // the tempo has no say
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{500 * kMs}));
}

TEST_F(Service, DivisionPropertyIsCheckedAndReadBack) {
  openStream();
  MIDIPROPTIMEDIV division{8, 0};
  // Refused are a division of 0, a frame rate with 0 ticks a frame, and 0xE6, which is -26 and no
  // SMPTE frame rate.
  for (uint32_t refused : {0u, 0xE700u, 0xE628u}) {
    EXPECT_EQ(SetProperty(stream, MIDIPROP_TIMEDIV, refused), MMSYSERR_INVALPARAM) << refused;
  }
  ASSERT_EQ(midiStreamProperty(stream, &division, MIDIPROP_GET | MIDIPROP_TIMEDIV),
            MMSYSERR_NOERROR);
  // Refused values leave the starting division in force.
  EXPECT_EQ(division.dwTimeDiv, 96u);
  out(BufferWriter().shortMsg(96, 0xF8).bytes);
  // Set while the first buffer is already queued, and it still applies to it: 96 ticks last 40.04
  // ms instead of 500. The total of 2496 ticks comes to 1041.04 ms.
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TIMEDIV, 0xE350), MMSYSERR_NOERROR);  // 29.97 fps x 80
  out(BufferWriter().shortMsg(2400, 0xF8).bytes);
  midiStreamRestart(stream);
  waitForDone(2);
  // 96 ticks and then 2400 more, all at 1001/2400000 s each.
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{40'040'000, 1'041'040'000}));
}

TEST_F(Service, BuffersComeBackDoneInOrder) {
  openStream();
  MIDIHDR* first = out(BufferWriter().shortMsg(10, 0xF8).bytes);
  // A buffer without events must still come back, and in its turn between the other two.
  MIDIHDR* empty = out({});
  MIDIHDR* last = out(BufferWriter().shortMsg(5, 0xF8).nop(20).bytes);
  EXPECT_EQ(first->dwFlags, MHDR_PREPARED | MHDR_INQUEUE);
  // A header still in the queue can be neither handed over a second time nor unprepared.
  EXPECT_EQ(midiStreamOut(stream, first, kStreamHdrSize), MIDIERR_STILLPLAYING);
  EXPECT_EQ(midiOutUnprepareHeader(stream, first, kStreamHdrSize), MIDIERR_STILLPLAYING);
  midiStreamRestart(stream);
  waitForDone(3);
  // Stops the test here if the count is off, as the lines below index into done.
  ASSERT_EQ(done.size(), 3u);
  EXPECT_EQ(done[0].header, first);
  EXPECT_EQ(done[1].header, empty);
  EXPECT_EQ(done[2].header, last);
  for (const Done& d : done) {
    EXPECT_EQ(d.handle, stream);
    // By the time of the callback the in-queue flag has gone and the done flag has taken its
    // place.
    EXPECT_EQ(d.flags, MHDR_PREPARED | MHDR_DONE);
  }
  EXPECT_EQ(midiOutUnprepareHeader(stream, first, kStreamHdrSize), MMSYSERR_NOERROR);
  // Unpreparing clears the prepared flag alone; the done flag stays.
  EXPECT_EQ(first->dwFlags, MHDR_DONE);
}

TEST_F(Service, StopSilencesWhatIsSoundingAndReturnsPendingBuffers) {
  openStream();
  out(BufferWriter()
          .shortMsg(0, 0x90, 60, 100)
          .shortMsg(0, 0x90, 60, 90)   // the same key twice: two note-offs
          .shortMsg(0, 0x90, 62, 100)
          .shortMsg(1, 0x90, 62, 0)    // velocity 0 ends it
          .shortMsg(0, 0xB1, 64, 127)  // pedal down on channel 2
          .shortMsg(0, 0x91, 40, 80)
          .shortMsg(0, 0x81, 40, 64)   // released, but held by the pedal
          .shortMsg(0, 0x9F, 0x7F, 1)
          .shortMsg(0, 0x92, 0xBC, 100)  // a status byte as key: no note starts
          .shortMsg(0, 0xB3, 64, 100)
          .shortMsg(0, 0xB3, 64, 10)   // pedal up again
          .bytes);
  midiStreamRestart(stream);
  waitForDone(1);
  // Drops what was played, so that the log holds only what the stop sends.
  log->clear();
  midiStreamStop(stream);
  // Note-offs come first, one for each strike still sounding, then pedal-up for channels with a
  // sounding note or a pedal held down. Key 40 on 0x91 was released, so that channel gets the
  // pedal-up alone. Channel 0x92 started no note and 0xB3 ended with its pedal up at 10, so
  // neither gets anything.
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x80, 60, 0},
                                             {0x80, 60, 0},
                                             {0x8F, 0x7F, 0},
                                             {0xB0, 64, 0},
                                             {0xB1, 64, 0},
                                             {0xBF, 64, 0}}));
  // Sent at the virtual time reached: the last event, at tick 1.
  for (const LoggedMessage& m : log->messages()) EXPECT_EQ(m.due, 5'208'333);

  // Back at time 0, paused: a buffer handed over now waits, and a stop
  // returns it unplayed.
  log->clear();
  MIDIHDR* pending = out(BufferWriter().shortMsg(0, 0x90, 1, 1).bytes);
  midiStreamStop(stream);
  // The header is already marked done when the stop returns, before its notification has run.
  EXPECT_EQ(pending->dwFlags, MHDR_PREPARED | MHDR_DONE);
  EXPECT_EQ(midiOutUnprepareHeader(stream, pending, kStreamHdrSize), MMSYSERR_NOERROR);
  // The count includes the first buffer's notification, so this waits for just one more.
  waitForDone(2);
  EXPECT_EQ(done[1].header, pending);
  EXPECT_TRUE(log->messages().empty());

  // The stop took the timeline back to 0: 96 ticks are due at 500 ms, not at 5.2 ms + 500 ms.
  out(BufferWriter().shortMsg(96, 0xF8).bytes);
  midiStreamRestart(stream);
  waitForDone(3);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{500 * kMs}));
}

TEST_F(Service, PauseSilencesKeepsTheBuffersAndResumesWhereTheClockStood) {
  openStream();
  // A pause before the first restart succeeds and leaves the position at 0.
  EXPECT_EQ(midiStreamPause(stream), MMSYSERR_NOERROR);  // not started: nothing to hold
  EXPECT_EQ(Position(stream, TIME_MS).u.ms, 0u);
  out(BufferWriter()
          .shortMsg(0, 0x90, 60, 100)
          .shortMsg(0, 0xB0, 64, 127)
          .tempo(0, 250000)
          .shortMsg(96, 0x90, 62, 100)  // at 250 ms, tick 96
          .bytes);
  midiStreamRestart(stream);
  waitForDone(1);
  log->clear();
  ASSERT_EQ(midiStreamPause(stream), MMSYSERR_NOERROR);
  // Both keys are ended, then the pedal is released, all at the 250 ms the clock had reached.
  EXPECT_EQ(sentBytes(), (std::vector<Bytes>{{0x80, 60, 0}, {0x80, 62, 0}, {0xB0, 64, 0}}));
  for (const LoggedMessage& m : log->messages()) EXPECT_EQ(m.due, 250 * kMs);

  // Paused: a buffer handed over waits, a second pause sends nothing, and
  // the clock stands at the last event.
  log->clear();
  out(BufferWriter().shortMsg(48, 0x90, 64, 100).bytes);
  midiStreamPause(stream);
  // The condition never holds, so this simply runs the queue for 50 ms, giving the scheduler
  // thread time to send something if the pause did not hold.
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(50));
  EXPECT_TRUE(log->messages().empty());
  EXPECT_EQ(done.size(), 1u);
  EXPECT_EQ(Position(stream, TIME_MS).u.ms, 250u);
  EXPECT_EQ(Position(stream, TIME_TICKS).u.ticks, 96u);

  // Resumes at 250 ms and tick 96: the 48 ticks at 250000 take 125 ms, so the message is due at
  // 375 ms, at tick 144.
  midiStreamRestart(stream);
  waitForDone(2);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{375 * kMs}));  // the tempo kept too
  EXPECT_EQ(Position(stream, TIME_TICKS).u.ticks, 144u);

  // Unlike a pause, a stop takes both time and ticks back to 0.
  midiStreamStop(stream);
  EXPECT_EQ(Position(stream, TIME_MS).u.ms, 0u);
  EXPECT_EQ(Position(stream, TIME_TICKS).u.ticks, 0u);
}

TEST_F(Service, TempoPropertyWhilePausedAppliesFromWhereTheClockStands) {
  openStream();
  out(BufferWriter().shortMsg(96, 0xF8).bytes);  // at 500 ms
  midiStreamRestart(stream);
  waitForDone(1);
  midiStreamPause(stream);
  // Takes hold at 500 ms, where the clock stands: the next 96 ticks last 1000 ms and end at 1500
  // ms. Time already played is not worked out anew.
  ASSERT_EQ(SetProperty(stream, MIDIPROP_TEMPO, 1000000), MMSYSERR_NOERROR);
  out(BufferWriter().shortMsg(96, 0xFA).bytes);
  midiStreamRestart(stream);
  waitForDone(2);
  EXPECT_EQ(DueTimes(*log), (std::vector<StreamNanos>{500 * kMs, 1500 * kMs}));
}

TEST_F(Service, PositionAnswersInMillisecondsUnlessTicksAreAsked) {
  openStream();
  out(BufferWriter().shortMsg(192, 0xF8).bytes);  // at 1000 ms
  midiStreamRestart(stream);
  waitForDone(1);
  const uint32_t others[] = {0x02 /* samples */, 0x04 /* bytes */, 0x08 /* SMPTE */,
                             0x10 /* song pointer */, 0};
  for (uint32_t format : others) {
    const MMTIME time = Position(stream, format);
    // The answer names the format it is really in, so a caller must read wType before choosing a
    // member of u.
    EXPECT_EQ(time.wType, TIME_MS) << format;
    EXPECT_EQ(time.u.ms, 1000u) << format;
  }
  const MMTIME ticks = Position(stream, TIME_TICKS);
  EXPECT_EQ(ticks.wType, TIME_TICKS);
  EXPECT_EQ(ticks.u.ticks, 192u);
  MMTIME time;
  // The size passed must cover the whole structure; 8 bytes are refused.
  EXPECT_EQ(midiStreamPosition(stream, &time, 8), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiStreamPosition(stream, nullptr, kMmTimeSize), MMSYSERR_INVALPARAM);
  // A handle well past the only one open, so it names no stream.
  EXPECT_EQ(midiStreamPosition(stream + 1000, &time, kMmTimeSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamPause(stream + 1000), MMSYSERR_INVALHANDLE);
}

TEST_F(Service, LateNotificationLeavesAHeaderHandedOverAgainInTheQueue) {
  openStream();
  MIDIHDR* header = out(BufferWriter().shortMsg(0, 0xF8).bytes);
  midiStreamStop(stream);  // returns it; its MOM_DONE is still on the way
  // The header goes back into the queue before its first notification has run, which is the
  // overlap under test.
  ASSERT_EQ(midiStreamOut(stream, header, kStreamHdrSize), MMSYSERR_NOERROR);
  queue.Drain();
  ASSERT_EQ(done.size(), 1u);
  // The late callback must not touch the flags: marking the header done here would make a queued
  // buffer look free to reuse.
  EXPECT_EQ(header->dwFlags, MHDR_PREPARED | MHDR_INQUEUE);
  midiStreamRestart(stream);
  waitForDone(2);
  EXPECT_EQ(done[1].flags, MHDR_PREPARED | MHDR_DONE);
}

TEST_F(Service, NotificationOfAClosedStreamIsDropped) {
  openStream();
  const HMIDISTRM first = stream;
  out(BufferWriter().shortMsg(0, 0xF8).bytes);
  ASSERT_EQ(midiStreamClose(stream), MMSYSERR_NOERROR);  // returns the buffer: MOM_DONE posted
  // The stream is closed already, so TearDown must not close it again.
  stream = 0;
  queue.Drain();
  // The notification was posted before the close finished, but its stream no longer exists when
  // the queue runs it, so the callback is not called.
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(midiStreamRestart(first), MMSYSERR_INVALHANDLE);
  openStream();
  EXPECT_NE(stream, first);  // handles are never reused
}

// A usable callback for opens that are meant to fail, so that the refusal comes from the argument
// under test.
void NoCallback(HMIDISTRM, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

TEST_F(Service, ErrorPathsGiveTheirResultCodes) {
  openStream();
  Bytes data(12);
  MIDIHDR header;
  header.lpData = data.data();
  header.dwBufferLength = 12;
  header.dwBytesRecorded = 12;
  MIDIPROPTEMPO tempo{8, 400000};
  MIDIPROPTEMPO badRecord{12, 400000};
  HMIDISTRM handle = 0;
  uint32_t device = 0;
  uint32_t missing = 7;
  const HMIDISTRM bad = stream + 1000;

  // Must come before the prepare below, since it checks the refusal of an unprepared header.
  EXPECT_EQ(midiStreamOut(stream, &header, kStreamHdrSize), MIDIERR_UNPREPARED);
  EXPECT_EQ(midiOutPrepareHeader(stream, &header, 64), MMSYSERR_INVALPARAM);
  ASSERT_EQ(midiOutPrepareHeader(stream, &header, kStreamHdrSize), MMSYSERR_NOERROR);
  EXPECT_EQ(midiStreamOut(stream, &header, 64), MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiStreamOut(stream, nullptr, kStreamHdrSize), MMSYSERR_INVALPARAM);
  // More recorded bytes than the 12 the buffer holds. The value stays at 16 for the calls below,
  // so the bad handle is reported ahead of the bad length.
  header.dwBytesRecorded = 16;
  EXPECT_EQ(midiStreamOut(stream, &header, kStreamHdrSize), MMSYSERR_INVALPARAM);

  EXPECT_EQ(midiStreamOut(bad, &header, kStreamHdrSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiOutPrepareHeader(bad, &header, kStreamHdrSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiOutUnprepareHeader(bad, &header, kStreamHdrSize), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamProperty(bad, &tempo, MIDIPROP_SET | MIDIPROP_TEMPO), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamRestart(bad), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamStop(bad), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamClose(bad), MMSYSERR_INVALHANDLE);
  EXPECT_EQ(midiStreamClose(0), MMSYSERR_INVALHANDLE);

  // A property call must say whether it sets or gets; the property alone is refused.
  EXPECT_EQ(midiStreamProperty(stream, &tempo, MIDIPROP_TEMPO), MMSYSERR_INVALFLAG);
  EXPECT_EQ(midiStreamProperty(stream, &tempo, MIDIPROP_SET | 0x10), MMSYSERR_INVALFLAG);
  // A rate must be a finite number above 0.
  for (float refused : {0.0f, -1.0f, std::numeric_limits<float>::quiet_NaN(),
                        std::numeric_limits<float>::infinity()}) {
    MIDIPROPRATE rate{8, refused};
    EXPECT_EQ(midiStreamProperty(stream, &rate, MIDIPROP_SET | MIDIPROP_RATE), MMSYSERR_INVALPARAM)
        << refused;
  }
  // The record claims 12 bytes where a tempo record has 8.
  EXPECT_EQ(midiStreamProperty(stream, &badRecord, MIDIPROP_SET | MIDIPROP_TEMPO),
            MMSYSERR_INVALPARAM);
  EXPECT_EQ(midiStreamProperty(stream, nullptr, MIDIPROP_SET | MIDIPROP_TEMPO),
            MMSYSERR_INVALPARAM);

  // Two devices for one stream are refused.
  EXPECT_EQ(midiStreamOpen(&handle, &device, 2, NoCallback, 0, CALLBACK_FUNCTION),
            MMSYSERR_INVALPARAM);
  // The table installed by SetUp has no device 7.
  EXPECT_EQ(midiStreamOpen(&handle, &missing, 1, NoCallback, 0, CALLBACK_FUNCTION),
            MMSYSERR_BADDEVICEID);
  EXPECT_EQ(midiStreamOpen(&handle, &device, 1, NoCallback, 0, 0x10000 /* a window */),
            MMSYSERR_INVALFLAG);
  // A failed open leaves the caller's handle as it was.
  EXPECT_EQ(handle, 0u);
}

// Refuses to open and gives a reason, which the stream service should pass on.
class FailingDevice final : public OutputDevice {
 public:
  bool open(std::string& error) override {
    error = "port is busy";
    return false;
  }
  void send(StreamNanos, const uint8_t*, size_t) override {}
  void close() override {}
};

TEST_F(Service, DeviceThatFailsToOpenGivesAnErrorWithItsName) {
  DeviceTable table;
  table.mapperName = "Mapper";
  table.devices.push_back({"Busy Port", [] { return std::make_unique<FailingDevice>(); }});
  SetDeviceTable(table);
  // Both ids end at the same device; the message must carry the name the caller asked by,
  // \"Mapper\" for the mapper and \"Busy Port\" for id 0.
  for (uint32_t id : {0u, MIDI_MAPPER}) {
    HMIDISTRM handle = 0;
    testing::internal::CaptureStderr();
    EXPECT_EQ(midiStreamOpen(&handle, &id, 1, NoCallback, 0, CALLBACK_FUNCTION), MMSYSERR_ERROR);
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_EQ(printed, id == 0 ? "midi::midiStreamOpen: Busy Port: port is busy\n"
                               : "midi::midiStreamOpen: Mapper: port is busy\n");
    EXPECT_EQ(LastOpenError(), id == 0 ? "Busy Port: port is busy" : "Mapper: port is busy");
  }
  // The busy device has to go from the table before openStream, which opens device 0.
  SetDeviceTable(DefaultDeviceTable());
  openStream();  // a later open that succeeds leaves no reason behind
  EXPECT_EQ(LastOpenError(), "");
}

// An output that goes away after its first message, as a killed server does.
class VanishingDevice final : public OutputDevice {
 public:
  // The count is shared because the stream owns the device; the test can read it without reaching
  // into the device.
  explicit VanishingDevice(std::shared_ptr<int> sends) : sends_(std::move(sends)) {}
  bool open(std::string&) override { return true; }
  void send(StreamNanos, const uint8_t*, size_t) override { ++*sends_; }
  void close() override {}
  // Turns true with the first send, so the loss shows only once a message has gone out.
  bool failed() const override { return *sends_ > 0; }

 private:
  std::shared_ptr<int> sends_;
};

// The lost-device handler captures nothing, so it leaves its findings here for the test to read.
HMIDISTRM lostStream = 0;
uintptr_t lostInstance = 0;

TEST_F(Service, ALostDeviceGetsNothingMoreAndAsksForNoMoreBuffers) {
  auto sends = std::make_shared<int>(0);
  DeviceTable table;
  table.devices.push_back({"Gone", [sends] { return std::make_unique<VanishingDevice>(sends); }});
  SetDeviceTable(table);
  SetDeviceLostHandler([](uint32_t handle, uintptr_t instance) {
    lostStream = handle;
    lostInstance = instance;
  });
  // On the real clock the note-off, 1000 ticks on, is due only after about 5.2 s, so the loss is
  // noticed while the buffer is still unfinished.
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(1000, 0x80, 60, 0).bytes);
  // Must start before the restart, as the loss may be reported right after the first send.
  testing::internal::CaptureStderr();
  midiStreamRestart(stream);
  EXPECT_TRUE(queue.RunUntil([] { return lostStream != 0; }));
  EXPECT_EQ(lostStream, stream);
  EXPECT_EQ(lostInstance, reinterpret_cast<uintptr_t>(this));  // the opener's dwInstance
  EXPECT_NE(testing::internal::GetCapturedStderr().find("has gone"), std::string::npos);
  // The note-on went out; neither the note-off nor any silencing message followed it.
  EXPECT_EQ(*sends, 1);
  EXPECT_TRUE(done.empty());  // the buffer is not handed back to be refilled

  out(BufferWriter().shortMsg(0, 0x90, 62, 100).bytes);  // a later hand-over sends nothing
  // Allows 100 ms for a send or a notification that must not come.
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(*sends, 1);
  EXPECT_TRUE(done.empty());
  EXPECT_EQ(midiStreamStop(stream), MMSYSERR_NOERROR);  // a stop still hands both back
  waitForDone(2);
  // TearDown does not reset this handler, so the test does it itself.
  SetDeviceLostHandler(nullptr);
}

TEST_F(Service, DeviceNamesAreCutWithoutSplittingACharacter) {
  struct Case {
    const char* name;
    std::string device;
    std::string listed;
  };
  // With 29 bytes in front, a following character starts at byte 30: one of two bytes just fits in
  // the 31 available, while longer ones cross the end and are dropped whole.
  const std::string a29(29, 'a');
  const Case cases[] = {
      {"short", "Event Log", "Event Log"},
      {"40 ASCII bytes", std::string(40, 'x'), std::string(31, 'x')},
      {"31 bytes exactly, ending in a 2-byte character", a29 + "\xC3\xA9", a29 + "\xC3\xA9"},
      {"3-byte character across byte 31", a29 + "\xE9\x9F\xB3", a29},
      {"2-byte character across byte 31", a29 + "a\xC3\xA9", a29 + "a"},
      {"4-byte character across byte 31", a29 + "\xF0\x9F\x8E\xB5", a29},
      {"Japanese (11 characters of 3 bytes)", "\xE5\x86\x85\xE8\x94\xB5\xE3\x82\xB7\xE3\x83\xB3\xE3\x82\xBB\xE3\x82\xB5"
                   "\xE3\x82\xA4\xE3\x82\xB6\xE3\x83\xBC\xE3\x81\xA7\xE3\x81\x99",
       "\xE5\x86\x85\xE8\x94\xB5\xE3\x82\xB7\xE3\x83\xB3\xE3\x82\xBB\xE3\x82\xB5\xE3\x82\xA4"
       "\xE3\x82\xB6\xE3\x83\xBC\xE3\x81\xA7"},
  };
  DeviceTable table;
  table.mapperName = "The Mapper";
  // The devices have no factory: listing and naming them must work without making one.
  for (const Case& c : cases) table.devices.push_back({c.device, {}});
  // The mapper leads to the second entry but is still listed under its own name.
  table.mapperTarget = 1;
  SetDeviceTable(table);
  ASSERT_EQ(midiOutGetNumDevs(), std::size(cases));
  for (uint32_t id = 0; id < std::size(cases); ++id) {
    MIDIOUTCAPSA caps;
    // Filled with a letter beforehand, so that a missing terminator would show up as extra
    // characters in the comparison.
    std::memset(caps.szPname, 'z', sizeof caps.szPname);
    ASSERT_EQ(midiOutGetDevCapsA(id, &caps, kOutCapsSize), MMSYSERR_NOERROR);
    EXPECT_EQ(std::string(caps.szPname), cases[id].listed) << cases[id].name;
    // The full name is returned uncut, whatever the listed one has lost.
    EXPECT_EQ(DeviceFullName(id), cases[id].device) << cases[id].name;
  }
  EXPECT_EQ(DeviceFullName(MIDI_MAPPER), "The Mapper");
  // An id past the last device gives an empty name, while the capabilities call below returns an
  // error.
  EXPECT_EQ(DeviceFullName(std::size(cases)), "");
  MIDIOUTCAPSA caps;
  EXPECT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps, kOutCapsSize), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "The Mapper");
  EXPECT_EQ(midiOutGetDevCapsA(std::size(cases), &caps, kOutCapsSize), MMSYSERR_BADDEVICEID);

  // The default table replaces the test's list whole: one device remains, and the mapper has its
  // default name again.
  SetDeviceTable(DefaultDeviceTable());
  ASSERT_EQ(midiOutGetNumDevs(), 1u);
  ASSERT_EQ(midiOutGetDevCapsA(MIDI_MAPPER, &caps, kOutCapsSize), MMSYSERR_NOERROR);
  EXPECT_STREQ(caps.szPname, "Event Log Mapper");
}

}  // namespace
}  // namespace midi::test
