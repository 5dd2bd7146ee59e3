// Threads: used under its stream's mutex, on whichever thread holds it.
#include "platform/midi/timeline.h"

#include <algorithm>
#include <cmath>

#include "platform/midi/midi_defs.h"

namespace midi {

namespace {

constexpr uint32_t kSmpteFlag = 0x8000;

// Guards the divisions in updateTickLength: a zero division, no ticks per frame or a frame rate of
// 0 would make the divisor zero.
bool ValidDivision(uint32_t division) {
  if (division > 0xFFFF || division == 0) return false;
  if ((division & kSmpteFlag) == 0) return true;
  return (division & 0xFF) != 0 && SmpteFramesPerSecond(division) != 0;
}

}  // namespace

Timeline::Timeline() { updateTickLength(); }

StreamNanos Timeline::due(int64_t tick) const {
  // Far beyond any song, but kept inside int64 so the clock maths cannot overflow.
  constexpr long double kHorizon = 1e18L;
  const long double offset = (static_cast<long double>(tick) - baseTick_) * nanosPerTick_;
  return std::llround(baseTime_ + std::clamp(offset, -kHorizon, kHorizon));
}

// The inverse of due, without its rounding and clamp, so the result can lie between two ticks.
long double Timeline::tickAt(StreamNanos time) const {
  return baseTick_ + (static_cast<long double>(time) - baseTime_) / nanosPerTick_;
}

void Timeline::setTempo(uint32_t microsPerQuarter, TimelinePoint at) {
  changeTempo(microsPerQuarter, static_cast<long double>(at.time), at.tick);
}

// The tick's time is worked out with the old tick length, before changeTempo replaces it, so due
// gives that tick the same time before and after. From a base of 0 at division 480, a change from
// 500000 to 250000 at tick 480 falls at 0.5 s and puts tick 960 at 0.75 s.
void Timeline::setTempoAtTick(uint32_t microsPerQuarter, int64_t tick) {
  const auto at = static_cast<long double>(tick);
  changeTempo(microsPerQuarter, baseTime_ + (at - baseTick_) * nanosPerTick_, at);
}

void Timeline::changeTempo(uint32_t microsPerQuarter, long double time, long double tick) {
  if (microsPerQuarter == 0) return;
  rebase(time, tick);
  tempo_ = microsPerQuarter;
  updateTickLength();
}

// A refused division leaves the base and the tick length as they were.
bool Timeline::setDivision(uint32_t division, TimelinePoint at) {
  if (!ValidDivision(division)) return false;
  rebase(static_cast<long double>(at.time), at.tick);
  division_ = division;
  updateTickLength();
  return true;
}

// Tempo and division stay in force; only the base returns to zero.
void Timeline::rewind() { rebase(0, 0); }

void Timeline::rebase(long double time, long double tick) {
  baseTime_ = time;
  baseTick_ = tick;
}

void Timeline::updateTickLength() {
  if (division_ & kSmpteFlag) {
    // SMPTE time is absolute: the tempo has no say in it.
    nanosPerTick_ = 1e9L / (SmpteFramesPerSecond(division_) * (division_ & 0xFF));
  } else {
    nanosPerTick_ = static_cast<long double>(tempo_) * 1000.0L / division_;
  }
}

}  // namespace midi
