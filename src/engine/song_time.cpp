/*
 * Converts ticks to microseconds and back over a list of tempo changes, each holding its tick, the
 * time reached there and the length of a tick from then on. A lookup bisects for the last change
 * at or before its argument and extends it in a straight line, so changes must arrive in tick
 * order. PassClock first turns a stream tick into the tick of the pass it falls in, then asks that
 * pass's map.
 */
#include "engine/song_time.h"

#include <algorithm>

#include "sound/stream/midi_defs.h"

namespace Mdl_Midi {
TempoMap::TempoMap(int32_t division, int32_t tempo) : division_(division) {
  if (division & 0x8000)
    smpteTicksPerSecond_ =
        static_cast<double>(midi::SmpteFramesPerSecond(static_cast<uint32_t>(division))) *
        (division & 0xFF);
  changes_.push_back({0, 0, MicrosPerTick(tempo)});
}

double TempoMap::MicrosPerTick(int32_t tempo) const {
  if (smpteTicksPerSecond_ > 0) return 1e6 / smpteTicksPerSecond_;
  // A division the stream refuses leaves nothing to time; its ticks take no time.
  return division_ > 0 && (division_ & 0x8000) == 0 ? static_cast<double>(tempo) / division_ : 0;
}

void TempoMap::SetTempo(int64_t tick, int32_t tempo) {
  if (tempo <= 0) return;  // the stream passes over a tempo of 0 as well
  const auto at = static_cast<double>(std::max<int64_t>(tick, 0));
  const double micros = MicrosAt(at);
  // A second tempo at one tick replaces the first. The time is taken beforehand because this can
  // empty the list for a moment.
  if (changes_.back().tick == at) changes_.pop_back();
  changes_.push_back({at, micros, MicrosPerTick(tempo)});
}

double TempoMap::MicrosAt(double tick) const {
  auto after = std::upper_bound(changes_.begin(), changes_.end(), tick,
                                [](double t, const Change& c) { return t < c.tick; });
  const Change& c = after == changes_.begin() ? changes_.front() : *(after - 1);
  // At division 480, tempo 500000 up to tick 480 and 250000 after it, tick 720 gives 500000 + 240
  // * 520.83 = 625000.
  return c.micros + (tick - c.tick) * c.microsPerTick;
}

double TempoMap::TickAt(double micros) const {
  auto after = std::upper_bound(changes_.begin(), changes_.end(), micros,
                                [](double t, const Change& c) { return t < c.micros; });
  const Change& c = after == changes_.begin() ? changes_.front() : *(after - 1);
  // A stretch that takes no time holds every tick up to the next change.
  if (c.microsPerTick <= 0) return after == changes_.end() ? c.tick : after->tick;
  return c.tick + (micros - c.micros) / c.microsPerTick;
}

void PassClock::Start(int64_t streamTick, int64_t songTick, const TempoMap& tempos) {
  while (!passes_.empty() && passes_.back().streamTick >= streamTick) passes_.pop_back();
  // Starts at 0 and 1000, then one at 2000, leave 1000 and 2000.
  if (passes_.size() > 1) passes_.erase(passes_.begin(), passes_.end() - 1);
  passes_.push_back({streamTick, songTick, tempos});
}

void PassClock::SetTempo(int64_t streamTick, int32_t tempo) {
  if (passes_.empty()) return;
  Pass& pass = passes_.back();
  pass.tempos.SetTempo(streamTick - pass.streamTick + pass.songTick, tempo);
}

double PassClock::MicrosAt(int64_t streamTick) const {
  for (auto pass = passes_.rbegin(); pass != passes_.rend(); ++pass) {
    // Newest first; the oldest pass kept also answers for ticks before its start, held at song
    // tick 0 or later.
    if (pass->streamTick <= streamTick || pass + 1 == passes_.rend()) {
      const int64_t tick = std::max<int64_t>(streamTick - pass->streamTick + pass->songTick, 0);
      return pass->tempos.MicrosAt(static_cast<double>(tick));
    }
  }
  return 0;
}

}  // namespace Mdl_Midi
