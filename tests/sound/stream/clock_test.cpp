// The real clock and the Qt event-loop notify queue, with real threads.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>
#include <QThread>
#include <QTimer>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "stream_support.h"

namespace midi::test {
namespace {

constexpr StreamNanos kMs = 1'000'000;

using RealClock = StreamTest;

TEST_F(RealClock, SendsInOrderAndNeverEarly) {
  openStream(ClockMode::Real);
  BufferWriter w;
  for (uint8_t key = 0; key < 20; ++key) {
    w.shortMsg(key % 3 == 0 ? 0 : 2, 0x90, key, 1);  // 2 ticks: about 10 ms
    if (key == 10) w.tempo(0, 250000);
  }
  out(w.bytes);
  midiStreamRestart(stream);
  waitForDone(1);
  const std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 20u);
  for (size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(sent[i].bytes[1], i) << "order";
    EXPECT_GE(sent[i].time, sent[i].due) << "early: message " << i;
    if (i > 0) {
      EXPECT_GE(sent[i].due, sent[i - 1].due);
    }
  }
}

TEST_F(RealClock, LateBufferIsSentAtOnceWithoutShiftingTheTimeline) {
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(2, 0xF8).bytes);  // about 10 ms
  midiStreamRestart(stream);
  waitForDone(1);
  std::this_thread::sleep_for(std::chrono::milliseconds(60));
  // Due 20 ms after the first one, so already in the past.
  out(BufferWriter().shortMsg(4, 0xF8).shortMsg(96, 0xFA).bytes);
  waitForDone(2);
  const std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].due, 31'250'000);
  EXPECT_GE(sent[1].time, 70 * kMs);       // handed over late ...
  EXPECT_EQ(sent[2].due, 531'250'000);     // ... yet the next one keeps its place
  EXPECT_GE(sent[2].time, sent[2].due);
}

TEST_F(RealClock, StopInterruptsAWaitAndReturnsTheBuffer) {
  openStream(ClockMode::Real);
  MIDIHDR* header = out(BufferWriter().shortMsg(0, 0x90, 60, 100).nop(96 * 600).bytes);  // 5 min
  midiStreamRestart(stream);
  ASSERT_TRUE(Eventually([&] { return !log->messages().empty(); }));
  midiStreamStop(stream);
  waitForDone(1);
  EXPECT_EQ(done[0].header, header);
  const std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(sent[1].bytes, (Bytes{0x80, 60, 0}));
  EXPECT_EQ(sent[2].bytes, (Bytes{0xB0, 64, 0}));
}

TEST_F(RealClock, PauseHoldsTheClockAndTheResumeShiftsTheTimelineByThePause) {
  using std::chrono::steady_clock;
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(20, 0x90, 62, 100).bytes);  // 104 ms
  const steady_clock::time_point start = steady_clock::now();
  midiStreamRestart(stream);
  ASSERT_TRUE(Eventually([&] { return !log->messages().empty(); }));
  midiStreamPause(stream);
  const steady_clock::time_point pausedAt = steady_clock::now();
  const uint32_t heldMs = Position(stream, TIME_MS).u.ms;
  const uint32_t heldTicks = Position(stream, TIME_TICKS).u.ticks;
  EXPECT_LT(heldMs, 104u);
  EXPECT_NEAR(heldTicks, heldMs * 96.0 / 500.0, 1.0);
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(Position(stream, TIME_MS).u.ms, heldMs);
  EXPECT_EQ(Position(stream, TIME_TICKS).u.ticks, heldTicks);
  EXPECT_EQ(log->messages().size(), 3u) << "the note, its note-off and sustain off";

  const steady_clock::time_point resumedAt = steady_clock::now();
  midiStreamRestart(stream);
  waitForDone(1);
  const steady_clock::time_point end = steady_clock::now();
  const std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 4u);
  EXPECT_EQ(sent[3].bytes, (Bytes{0x90, 62, 100}));
  EXPECT_EQ(sent[3].due, 104'166'667);
  EXPECT_GE(sent[3].time, sent[3].due);
  EXPECT_GE(end - start, (resumedAt - pausedAt) + std::chrono::nanoseconds(sent[3].due))
      << "the pause is no stream time";
  EXPECT_GE(Position(stream, TIME_MS).u.ms, 104u);
  EXPECT_GE(Position(stream, TIME_TICKS).u.ticks, 20u);
}

// Handed back when taken, a buffer comes back while its events play, once
// the queue reaches no further than 50 ms ahead; an empty one comes back
// only when all before it has played, as a song's end needs.
TEST_F(RealClock, WhenTakenABufferComesBackWhileItsEventsPlay) {
  SetBufferReturn(BufferReturn::WhenTaken);
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(0, 0x90, 60, 1).shortMsg(4, 0x80, 60, 0).bytes);  // 21 ms
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_TRUE(done[0].taken);
  EXPECT_EQ(done[0].flags & (MHDR_DONE | MHDR_INQUEUE), MHDR_DONE);
  out(BufferWriter().shortMsg(192, 0x90, 61, 1).bytes);  // a second later: held
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  queue.Drain();
  EXPECT_EQ(done.size(), 1u) << "reaching a second ahead, the queue keeps it";
  waitForDone(2);
  EXPECT_TRUE(done[1].taken);
  out(BufferWriter().bytes);
  waitForDone(3);
  EXPECT_FALSE(done[2].taken);
  const std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 3u) << "the empty buffer came back before the last message played";
  EXPECT_EQ(sent[2].bytes, (Bytes{0x90, 61, 1}));
}

// An event log that takes its messages ahead of their time, as the
// synthesizer and the JACK port do.
class EarlyLogDevice final : public OutputDevice, public ClockedDevice {
 public:
  static constexpr StreamNanos kLookahead = 60 * kMs;
  explicit EarlyLogDevice(std::shared_ptr<EventLog> log) : log_(std::move(log)) {}
  bool open(std::string& error) override { return log_.open(error); }
  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    log_.send(due, bytes, size);
  }
  void close() override {}
  StreamNanos lookahead() const override { return kLookahead; }
  void attachClock(const StreamClock* clock) override { log_.attachClock(clock); }

 private:
  EventLogDevice log_;
};

// A song change closes the stream as soon as its last buffer comes back: by
// then every message must have been handed over and be due, or the device
// is silenced before the song's end has sounded.
TEST_F(RealClock, ABufferComesBackWhenItsLastMessageIsDueNotWhenHandedOver) {
  DeviceTable table;
  table.devices.push_back({"Early", [log = log] { return std::make_unique<EarlyLogDevice>(log); }});
  SetDeviceTable(table);
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(20, 0x80, 60, 0).bytes);  // 104 ms
  const auto before = std::chrono::steady_clock::now();
  midiStreamRestart(stream);
  waitForDone(1);
  const StreamNanos streamTimeAtLeast = (std::chrono::steady_clock::now() - before).count();
  std::vector<LoggedMessage> sent = log->messages();
  ASSERT_EQ(sent.size(), 2u);
  EXPECT_LT(sent[1].time, sent[1].due) << "the device took it early";
  EXPECT_GE(streamTimeAtLeast, sent[1].due) << "handed back before its last message was due";

  // A stop still hands back at once a buffer whose messages are all sent
  // but not yet due, and only once.
  out(BufferWriter().shortMsg(0, 0x90, 62, 100).shortMsg(10, 0x80, 62, 0).bytes);  // 52 ms
  ASSERT_TRUE(Eventually([&] { return log->messages().size() == 4; }));
  midiStreamStop(stream);
  queue.Drain();
  EXPECT_EQ(done.size(), 2u);
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(80));
  EXPECT_EQ(done.size(), 2u);
}

// A device that looks further ahead than the hand-back of taken buffers
// (the synthesizer's 120 ms, this one's 60 ms) is sent all of a buffer before
// it is handed back: it still comes back once, taken. It came back a second
// time when played, erasing a header no longer queued: a song repeating
// alone in the window corrupted the heap.
TEST_F(RealClock, WhenTakenABufferSentAheadComesBackOnce) {
  SetBufferReturn(BufferReturn::WhenTaken);
  DeviceTable table;
  table.devices.push_back({"Early", [log = log] { return std::make_unique<EarlyLogDevice>(log); }});
  SetDeviceTable(table);
  openStream(ClockMode::Real);
  out(BufferWriter().shortMsg(0, 0x90, 60, 100).shortMsg(40, 0x80, 60, 0).bytes);  // 208 ms
  midiStreamRestart(stream);
  waitForDone(1);
  EXPECT_TRUE(done[0].taken);
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(400));  // past its end
  EXPECT_EQ(done.size(), 1u);
  out(BufferWriter().bytes);  // the song's end: back once all has played
  waitForDone(2);
  EXPECT_FALSE(done[1].taken);
  queue.RunUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_EQ(done.size(), 2u);
  EXPECT_EQ(log->messages().size(), 2u);
}

// A dump on the real clock writes its lines at each flush: the messages due
// together must come out together, and a stop's note-offs at once.
TEST_F(RealClock, EachRunOfMessagesDueTogetherEndsInAFlush) {
  std::mutex mutex;
  std::vector<std::string> runs(1);  // the first bytes of each message, by flush
  log = std::make_shared<EventLog>(
      [&](StreamNanos, const uint8_t* bytes, size_t) {
        std::lock_guard lock(mutex);
        runs.back() += static_cast<char>(bytes[1]);
      },
      [&] {
        std::lock_guard lock(mutex);
        if (!runs.back().empty()) runs.emplace_back();
      });
  SetDeviceTable(EventLogTable(log));
  openStream(ClockMode::Real);
  out(BufferWriter()
          .shortMsg(0, 0x90, 'a', 1).shortMsg(0, 0x90, 'b', 1).shortMsg(0, 0x90, 'c', 1)
          .shortMsg(8, 0x90, 'd', 1).shortMsg(0, 0x90, 'e', 1)  // 42 ms later
          .nop(96 * 600)
          .bytes);
  midiStreamRestart(stream);
  ASSERT_TRUE(Eventually([&] {
    std::lock_guard lock(mutex);
    return runs.size() == 3;
  }));
  midiStreamStop(stream);
  std::lock_guard lock(mutex);
  EXPECT_EQ(runs, (std::vector<std::string>{"abc", "de", "abcde@", ""}))
      << "the note-offs, then the sustain pedal's release";
}

// MOM_DONE through the Qt event loop reaches the thread that owns the context.
class QtQueue : public testing::Test {
 protected:
  void SetUp() override {
    log = std::make_shared<EventLog>();
    SetDeviceTable(EventLogTable(log));
    SetClockMode(ClockMode::Virtual);
  }
  void TearDown() override {
    SetNotifyQueue(nullptr);
    SetClockMode(ClockMode::Real);
    SetDeviceTable(DefaultDeviceTable());
  }

  static void Callback(HMIDISTRM, uint32_t message, uintptr_t instance, uintptr_t, uintptr_t) {
    auto* self = reinterpret_cast<QtQueue*>(instance);
    self->calls.push_back({message, QThread::currentThread()});
    self->loop.quit();
  }

  void playOneBuffer() {
    HMIDISTRM stream = 0;
    uint32_t device = 0;
    ASSERT_EQ(midiStreamOpen(&stream, &device, 1, &Callback, reinterpret_cast<uintptr_t>(this),
                             CALLBACK_FUNCTION),
              MMSYSERR_NOERROR);
    Bytes data = BufferWriter().shortMsg(10, 0xF8).bytes;
    MIDIHDR header;
    header.lpData = data.data();
    header.dwBufferLength = header.dwBytesRecorded = static_cast<uint32_t>(data.size());
    ASSERT_EQ(midiOutPrepareHeader(stream, &header, kStreamHdrSize), MMSYSERR_NOERROR);
    ASSERT_EQ(midiStreamOut(stream, &header, kStreamHdrSize), MMSYSERR_NOERROR);
    midiStreamRestart(stream);
    QTimer::singleShot(10000, &loop, &QEventLoop::quit);
    loop.exec();
    midiStreamClose(stream);
  }

  std::shared_ptr<EventLog> log;
  QEventLoop loop;
  std::vector<std::pair<uint32_t, QThread*>> calls;
};

TEST_F(QtQueue, ContextObjectsThreadGetsTheCall) {
  QObject context;
  UseQtEventLoop(&context);
  playOneBuffer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].first, MOM_DONE);
  EXPECT_EQ(calls[0].second, QThread::currentThread());
}

TEST_F(QtQueue, FallsBackToTheApplicationObject) {
  SetNotifyQueue(nullptr);
  playOneBuffer();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].second, QCoreApplication::instance()->thread());
}

}  // namespace
}  // namespace midi::test
