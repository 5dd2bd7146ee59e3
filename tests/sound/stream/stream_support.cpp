/*
 * Lays out event records as bytes, hands them to a stream and gathers what comes back. SetUp
 * installs the logging device table and the notify queue before openStream runs, and openStream
 * passes the fixture as the callback's instance. A buffer given to out() comes back as a posted
 * notification; waitForDone runs the queue on the test thread, where Callback appends to done.
 */
#include "stream_support.h"

#include <thread>

namespace midi::test {

namespace {

void PutLE32(Bytes& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

}  // namespace

bool Eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Writes the parameters as given: the caller pads them to four bytes and makes the length in
// eventWord fit.
BufferWriter& BufferWriter::raw(uint32_t delta, uint32_t eventWord, const Bytes& params) {
  PutLE32(bytes, delta);
  PutLE32(bytes, 0);
  PutLE32(bytes, eventWord);
  bytes.insert(bytes.end(), params.begin(), params.end());
  return *this;
}

BufferWriter& BufferWriter::shortMsg(uint32_t delta, uint8_t status, uint8_t d1, uint8_t d2) {
  return raw(delta, MEVT_SHORTMSG << 24 | uint32_t{d2} << 16 | uint32_t{d1} << 8 | status);
}

// The tempo shares the word with the event type, so it must stay below 2^24; 250000 is 0x03D090.
BufferWriter& BufferWriter::tempo(uint32_t delta, uint32_t microsPerQuarter) {
  return raw(delta, MEVT_TEMPO << 24 | microsPerQuarter);
}

BufferWriter& BufferWriter::nop(uint32_t delta) { return raw(delta, MEVT_NOP << 24); }

// The event word holds the true length, the record the padded bytes: 6 stays 6 in the word and
// takes (6 + 3) & ~3 = 8 bytes.
BufferWriter& BufferWriter::longMsg(uint32_t delta, const Bytes& message) {
  Bytes padded = message;
  padded.resize((message.size() + 3) & ~size_t{3}, 0);
  return raw(delta, MEVT_LONGMSG << 24 | static_cast<uint32_t>(message.size()), padded);
}

MMTIME Position(HMIDISTRM stream, uint32_t format) {
  MMTIME time;
  time.wType = format;
  EXPECT_EQ(midiStreamPosition(stream, &time, kMmTimeSize), MMSYSERR_NOERROR);
  return time;
}

void StreamTest::SetUp() {
  SetDeviceTable(EventLogTable(log));
  SetNotifyQueue(&queue);
}

void StreamTest::TearDown() {
  if (stream != 0) midiStreamClose(stream);
  // Runs notifications the close may have posted while the fixture they point to still exists. The
  // settings reset below are global and would otherwise leak into the next test.
  queue.Drain();
  SetNotifyQueue(nullptr);
  SetClockMode(ClockMode::Real);
  SetBufferReturn(BufferReturn::WhenPlayed);
  SetDeviceTable(DefaultDeviceTable());
}

void StreamTest::openStream(ClockMode clock) {
  SetClockMode(clock);
  uint32_t device = 0;
  ASSERT_EQ(midiStreamOpen(&stream, &device, 1, &Callback, reinterpret_cast<uintptr_t>(this),
                           CALLBACK_FUNCTION),
            MMSYSERR_NOERROR);
}

MIDIHDR* StreamTest::out(const Bytes& data) {
  // A deque leaves its elements in place as it grows, so headers the stream still holds keep their
  // addresses.
  auto& [header, bytes] = buffers_.emplace_back();
  bytes = data;
  bytes.resize(data.size() + 12);  // room to spare, as in the engine's buffer
  // Taken only after the resize, which may move the bytes.
  header.lpData = bytes.data();
  header.dwBufferLength = static_cast<uint32_t>(bytes.size());
  header.dwBytesRecorded = static_cast<uint32_t>(data.size());
  EXPECT_EQ(midiOutPrepareHeader(stream, &header, kStreamHdrSize), MMSYSERR_NOERROR);
  EXPECT_EQ(midiStreamOut(stream, &header, kStreamHdrSize), MMSYSERR_NOERROR);
  return &header;
}

// count is the total since the test began, not the number still to come.
void StreamTest::waitForDone(size_t count) {
  ASSERT_TRUE(queue.RunUntil([&] { return done.size() >= count; })) << "MOM_DONE " << count;
}

std::vector<Bytes> StreamTest::sentBytes() const {
  std::vector<Bytes> sent;
  for (const LoggedMessage& m : log->messages()) sent.push_back(m.bytes);
  return sent;
}

void StreamTest::Callback(HMIDISTRM handle, uint32_t message, uintptr_t instance,
                          uintptr_t header, uintptr_t taken) {
  if (message != MOM_DONE) return;
  auto* self = reinterpret_cast<StreamTest*>(instance);
  auto* hdr = reinterpret_cast<MIDIHDR*>(header);
  // The flags are copied now, since the header may be handed over again later.
  self->done.push_back({handle, hdr, hdr->dwFlags, taken == kReturnedWhenTaken});
}

}  // namespace midi::test
