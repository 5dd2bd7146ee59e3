// What the stream service plays into: one interface for every kind of output
// (event log, built-in synthesizer, system MIDI ports), and the table of
// devices the service lists and opens.
//
// Threads: open() and close() run on the engine's thread (inside
// midiStreamOpen / midiStreamClose). send() runs on the stream's scheduler
// thread, or on the engine's thread inside midiStreamStop (and inside every
// call on the synchronous clock); the service never calls two of a device's
// methods at once.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace midi {

// Time on a stream's timeline, in nanoseconds since midiStreamRestart.
using StreamNanos = int64_t;

class OutputDevice {
 public:
  virtual ~OutputDevice() = default;

  // Opens the output; on failure returns false and sets error to a sentence
  // naming the cause (the service prints it on standard error).
  virtual bool open(std::string& error) = 0;

  // One complete message: a channel message of 1..3 bytes, or the bytes of a
  // long message as they stood in the buffer. due is the message's place on
  // the timeline; on the real clock the service calls send() lookahead()
  // before that place, on the virtual clock in order of due time with no
  // waiting.
  virtual void send(StreamNanos due, const uint8_t* bytes, size_t size) = 0;

  // A stream's comment (MEVT_COMMENT), size bytes of UTF-8 text, at its
  // place among the messages; only a record of what is sent keeps it.
  virtual void comment(StreamNanos due, const char* text, size_t size) {
    (void)due, (void)text, (void)size;
  }

  // Called after each run of messages sent together (those due by one
  // look at the clock, or a stop's note-offs): a device that gathers what it
  // is sent writes it out here.
  virtual void flush() {}

  // Called once after midiStreamStop has sent its note-offs: a device with
  // voices of its own (a synthesizer) silences them here.
  virtual void silence(StreamNanos now) { (void)now; }

  virtual void close() = 0;

  // How far ahead of its due time a message should be handed over, so that a
  // device with a period of its own can place it exactly. 0 for most. Read
  // once, after open().
  virtual StreamNanos lookahead() const { return 0; }

  // True once the output has gone (its server ended, its port closed) and
  // nothing sent reaches it any more; the device has said why on stderr.
  // Read on the scheduler thread after each send.
  virtual bool failed() const { return false; }
};

struct DeviceEntry {
  std::string name;  // as the device list shows it; cut to 31 bytes when reported
  std::function<std::unique_ptr<OutputDevice>()> create;
  // True for a device that each stream finds just reset (the built-in
  // synthesizer); false for one that keeps what earlier streams and other
  // programs set (a MIDI port). Reported as the device's technology.
  bool resetsPerStream = false;
};

// The devices the service offers. Device id k (0..n-1) is devices[k]; the
// mapper (id -1) opens devices[mapperTarget] under the name mapperName.
struct DeviceTable {
  std::string mapperName;
  std::vector<DeviceEntry> devices;
  size_t mapperTarget = 0;
};

// Replaces the service's device table. Streams already open keep their device.
void SetDeviceTable(DeviceTable table);

// The name device id is listed under (MIDI_MAPPER: the mapper's) as the
// table holds it, not cut to the device record's 31 bytes; empty when there is
// no such device.
std::string DeviceFullName(uint32_t id);

// Why the last midiStreamOpen failed, in a sentence naming the device; empty
// when it succeeded.
std::string LastOpenError();

enum class ClockMode {
  Real,     // monotonic clock, absolute sleeps: for playing
  Virtual,  // time jumps to each due event, nothing sleeps; sent on the scheduler thread
  // The virtual clock with no scheduler thread: each call that hands the
  // stream work (out, restart, a property) sends what is due before it
  // returns, on the caller's thread. For rendering, dumping and fuzzing,
  // where handing each buffer to another thread costs more than sending it.
  Synchronous,
};

// The clock that streams opened from now on run on. Real by default.
void SetClockMode(ClockMode mode);

// When a stream on the real clock hands a buffer back (MOM_DONE).
enum class BufferReturn {
  WhenPlayed,  // once its last event is due, as the system's service does
  // Once its events are in the stream's own queue and that queue reaches no
  // further than 50 ms beyond the clock, so that the player fills the next
  // buffer while the last plays; the notification's dwParam2 is then
  // kReturnedWhenTaken. A buffer without events still comes back once all
  // before it has played, which tells the player that its song has ended.
  WhenTaken,
};

// How streams opened from now on hand buffers back. WhenPlayed by default.
void SetBufferReturn(BufferReturn mode);

// Called on the engine's thread when the device of the open stream `stream`
// has failed: the stream has stopped sending and asks for no more buffers,
// and the program is expected to stop playback. `instance` is the stream's
// dwInstance, so that the handler reaches the player that opened it. None by
// default.
void SetDeviceLostHandler(void (*handler)(uint32_t stream, uintptr_t instance));

}  // namespace midi
