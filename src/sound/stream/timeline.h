// A stream's tick-to-time map: the rebase point (time, tick) of the last tempo
// or division change and the length of one tick since then. Due times are
// worked out from that point, never added up, so long songs do not drift.
//
// Threads: owned by one stream and used under that stream's mutex.
#pragma once

#include <cstdint>

#include "sound/stream/output_device.h"

namespace midi {

// A place on a stream's timeline. The tick is fractional because a tempo
// property set while the clock runs takes effect between two ticks.
struct TimelinePoint {
  StreamNanos time = 0;
  long double tick = 0;
};

class Timeline {
 public:
  static constexpr uint32_t kDefaultDivision = 96;      // ticks per quarter note
  static constexpr uint32_t kDefaultTempo = 500000;     // microseconds per quarter note

  Timeline();

  // When the given tick is due.
  StreamNanos due(int64_t tick) const { return tick == cachedTick_ ? cachedDue_ : workOutDue(tick); }
  // The (fractional) tick reached at the given time. A time before the last
  // change is read on the tempo that held before it: a change is made when
  // its event is handed to the device, which may be ahead of its time.
  long double tickAt(StreamNanos time) const;

  // From `at` on, a quarter note lasts microsPerQuarter, a tempo worked out
  // for the rate in force. 0 is ignored.
  void setTempo(uint32_t microsPerQuarter, TimelinePoint at);
  // The same for a tempo event, worked out for the given rate: from the exact
  // time of its tick on.
  void setTempoAtTick(uint32_t microsPerQuarter, int64_t tick, float rate);
  // From `at` on, the player's tempo rate (1 = as the song says): the tempo
  // in force, and each later one worked out for another rate, is rescaled to
  // it, and SMPTE ticks run that much faster. False for a rate that is not
  // positive and finite.
  bool setRate(float rate, TimelinePoint at);
  // Ticks per quarter note (1..0x7FFF), or SMPTE with bit 15 set: the high
  // byte is minus the frame rate (24, 25, 29 for 29.97, 30), the low byte
  // ticks per frame. Returns false and keeps the current division for any
  // other value.
  bool setDivision(uint32_t division, TimelinePoint at);

  // Back to time 0 at tick 0, keeping tempo and division.
  void rewind();

  // The tempo in force at the current rate, to the nearest microsecond.
  uint32_t tempo() const;
  uint32_t division() const { return division_; }
  float rate() const { return rate_; }

 private:
  StreamNanos workOutDue(int64_t tick) const;
  void changeTempo(uint32_t microsPerQuarter, float rate, long double time, long double tick);
  long double quarterNanos() const;
  void rebase(long double time, long double tick);
  void updateTickLength();

  // One stretch of the timeline at one tick length. Kept unrounded, so that
  // a song's many tempo events add no rounding error.
  struct Segment {
    long double time = 0;
    long double tick = 0;
    long double nanosPerTick = 0;
  };

  Segment current_;
  Segment before_;  // the stretch before the last change
  // The last due time worked out: the events of a dense song come many to
  // a tick. Valid until the next change.
  mutable int64_t cachedTick_ = INT64_MIN;
  mutable StreamNanos cachedDue_ = 0;
  uint32_t tempo_ = kDefaultTempo;  // as given, for tempoRate_
  float tempoRate_ = 1;             // the rate tempo_ was worked out for
  float rate_ = 1;
  uint32_t division_ = kDefaultDivision;
};

}  // namespace midi
