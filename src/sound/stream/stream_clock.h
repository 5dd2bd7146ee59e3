// The clock of a stream, for devices that stamp or place messages in time.
//
// Threads: now() may be called on any thread while the device is open.
#pragma once

#include "sound/stream/output_device.h"

namespace midi {

class StreamClock {
 public:
  virtual ~StreamClock() = default;
  // Stream time: on the real clock the time that has passed since
  // midiStreamRestart less the time spent paused, on the virtual clock the
  // due time of the message being sent. It stands still while the stream is
  // paused, at 0 before the first restart and after a stop.
  virtual StreamNanos now() const = 0;
};

// A device that wants its stream's clock implements this as well as
// OutputDevice; midiStreamOpen hands the clock over before open(). The clock
// stays valid until the device is closed.
class ClockedDevice {
 public:
  virtual ~ClockedDevice() = default;
  virtual void attachClock(const StreamClock* clock) = 0;
};

}  // namespace midi
