// Threads: used under its stream's mutex, on whichever thread holds it.
#include "sound/stream/timeline.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
  changeTempo(microsPerQuarter, rate_, static_cast<long double>(at.time), at.tick);
}

void Timeline::setTempoAtTick(uint32_t microsPerQuarter, int64_t tick, float rate) {
  const auto at = static_cast<long double>(tick);
  changeTempo(microsPerQuarter, rate, current_.time + (at - current_.tick) * current_.nanosPerTick,
              at);
}

void Timeline::changeTempo(uint32_t microsPerQuarter, float rate, long double time,
                           long double tick) {
  if (microsPerQuarter == 0 || !(rate > 0)) return;
  rebase(time, tick);
  tempo_ = microsPerQuarter;
  tempoRate_ = rate;
  updateTickLength();
}

bool Timeline::setRate(float rate, TimelinePoint at) {
  if (!(rate > 0) || !std::isfinite(rate)) return false;
  if (rate == rate_) return true;
  rebase(static_cast<long double>(at.time), at.tick);
  rate_ = rate;
  updateTickLength();
  return true;
}

uint32_t Timeline::tempo() const {
  const long double micros = quarterNanos() / 1000;
  return micros >= UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(std::llround(micros));
}

// A tempo worked out for the rate in force is taken as it stands, so that a
// song played at one rate keeps its times to the nanosecond.
long double Timeline::quarterNanos() const {
  const long double given = static_cast<long double>(tempo_) * 1000.0L;
  return tempoRate_ == rate_ ? given : given * tempoRate_ / rate_;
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
    // SMPTE time is absolute: the tempo has no say in it, only the rate.
    current_.nanosPerTick =
        1e9L / (SmpteFramesPerSecond(division_) * (division_ & 0xFF)) / rate_;
  } else {
    current_.nanosPerTick = quarterNanos() / division_;
  }
}

}  // namespace midi
