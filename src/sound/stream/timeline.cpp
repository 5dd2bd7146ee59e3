// Threads: used under its stream's mutex, on whichever thread holds it.
#include "sound/stream/timeline.h"

#include <algorithm>
#include <cmath>

#include "sound/stream/midi_defs.h"

namespace midi {

namespace {

constexpr uint32_t kSmpteFlag = 0x8000;

bool ValidDivision(uint32_t division) {
  if (division > 0xFFFF || division == 0) return false;
  if ((division & kSmpteFlag) == 0) return true;
  return (division & 0xFF) != 0 && SmpteFramesPerSecond(division) != 0;
}

}  // namespace

Timeline::Timeline() {
  updateTickLength();
  before_ = current_;
}

StreamNanos Timeline::workOutDue(int64_t tick) const {
  // Far beyond any song, but kept inside int64 so the clock maths cannot overflow.
  constexpr long double kHorizon = 1e18L;
  const long double offset =
      (static_cast<long double>(tick) - current_.tick) * current_.nanosPerTick;
  cachedTick_ = tick;
  cachedDue_ = std::llround(current_.time + std::clamp(offset, -kHorizon, kHorizon));
  return cachedDue_;
}

long double Timeline::tickAt(StreamNanos time) const {
  const auto at = static_cast<long double>(time);
  const Segment& s = at < current_.time ? before_ : current_;
  return s.tick + (at - s.time) / s.nanosPerTick;
}

void Timeline::setTempo(uint32_t microsPerQuarter, TimelinePoint at) {
  changeTempo(microsPerQuarter, static_cast<long double>(at.time), at.tick);
}

void Timeline::setTempoAtTick(uint32_t microsPerQuarter, int64_t tick) {
  const auto at = static_cast<long double>(tick);
  changeTempo(microsPerQuarter, current_.time + (at - current_.tick) * current_.nanosPerTick, at);
}

void Timeline::changeTempo(uint32_t microsPerQuarter, long double time, long double tick) {
  if (microsPerQuarter == 0) return;
  rebase(time, tick);
  tempo_ = microsPerQuarter;
  updateTickLength();
}

bool Timeline::setDivision(uint32_t division, TimelinePoint at) {
  if (!ValidDivision(division)) return false;
  rebase(static_cast<long double>(at.time), at.tick);
  division_ = division;
  updateTickLength();
  return true;
}

void Timeline::rewind() {
  rebase(0, 0);
  before_ = current_;
}

void Timeline::rebase(long double time, long double tick) {
  cachedTick_ = INT64_MIN;
  before_ = current_;
  current_.time = time;
  current_.tick = tick;
}

void Timeline::updateTickLength() {
  cachedTick_ = INT64_MIN;
  if (division_ & kSmpteFlag) {
    // SMPTE time is absolute: the tempo has no say in it.
    current_.nanosPerTick = 1e9L / (SmpteFramesPerSecond(division_) * (division_ & 0xFF));
  } else {
    current_.nanosPerTick = static_cast<long double>(tempo_) * 1000.0L / division_;
  }
}

}  // namespace midi
