// Helpers for driving the stream service from a test: a writer of MIDIEVENT
// records, a notify queue the test thread drains, and a fixture holding one
// stream on an event-log device.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "sound/stream/event_log_device.h"
#include "sound/stream/manual_queue.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/notify_queue.h"

namespace midi::test {

using Bytes = std::vector<uint8_t>;

// Polls until done() holds; false after ten seconds.
bool Eventually(const std::function<bool()>& done);

// The stream's position in the given MMTIME format.
MMTIME Position(HMIDISTRM stream, uint32_t format);

// Builds a stream buffer the way the engine lays it out.
class BufferWriter {
 public:
  BufferWriter& shortMsg(uint32_t delta, uint8_t status, uint8_t d1 = 0, uint8_t d2 = 0);
  BufferWriter& tempo(uint32_t delta, uint32_t microsPerQuarter);
  BufferWriter& nop(uint32_t delta);
  BufferWriter& longMsg(uint32_t delta, const Bytes& message);
  BufferWriter& raw(uint32_t delta, uint32_t eventWord, const Bytes& params = {});
  Bytes bytes;
};

struct Done {
  HMIDISTRM handle;
  MIDIHDR* header;
  uint32_t flags;  // the header's flags when the callback ran
  bool taken = false;  // handed back before its events had all played
};

// One stream on an event-log device, on the given clock, with its MOM_DONE
// calls collected in order.
class StreamTest : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  void openStream(ClockMode clock = ClockMode::Virtual);
  // Prepares a header over data (kept alive by the fixture) and hands it over.
  MIDIHDR* out(const Bytes& data);
  void waitForDone(size_t count);
  std::vector<Bytes> sentBytes() const;

  std::shared_ptr<EventLog> log = std::make_shared<EventLog>();
  ManualQueue queue;
  HMIDISTRM stream = 0;
  std::vector<Done> done;

 private:
  static void Callback(HMIDISTRM handle, uint32_t message, uintptr_t instance, uintptr_t header,
                       uintptr_t);
  std::deque<std::pair<MIDIHDR, Bytes>> buffers_;
};

}  // namespace midi::test
