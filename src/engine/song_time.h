// A song's own time at 100 %: from ticks, the time division and the tempo
// changes of one pass, the microseconds since the pass began, and back.
// Times are worked out from the last tempo change before them, never added
// up event by event.
#pragma once

#include <cstdint>
#include <vector>

namespace Mdl_Midi {

class TempoMap {
 public:
  // division: the header's word, ticks per quarter note or, with its top bit
  // set, SMPTE frames per second and ticks per frame (where the tempo has no
  // say); tempo: microseconds per quarter note in force at tick 0.
  TempoMap(int32_t division, int32_t tempo);

  // From tick on (no earlier than the last change's tick), tempo applies.
  void SetTempo(int64_t tick, int32_t tempo);

  double MicrosAt(double tick) const;
  double TickAt(double micros) const;
  bool Smpte() const { return smpteTicksPerSecond_ > 0; }
  // False for a division the stream refuses, whose ticks take no time.
  bool Timed() const { return changes_.front().microsPerTick > 0; }

 private:
  struct Change {
    double tick;
    double micros;
    double microsPerTick;
  };
  double MicrosPerTick(int32_t tempo) const;

  int32_t division_;
  double smpteTicksPerSecond_ = 0;  // 0: the division counts quarter notes
  std::vector<Change> changes_;     // by tick; the first at tick 0
};

// The song time of a stream's ticks, counted from the start of the pass each
// belongs to: the song's start, a repeat's, or where a seek landed. The
// stream's own clock (its position in ticks) says which tick is sounding.
class PassClock {
 public:
  void Clear() { passes_.clear(); }
  // From streamTick on, a pass whose own tick there is songTick, timed by tempos.
  void Start(int64_t streamTick, int64_t songTick, const TempoMap& tempos);
  // A tempo change of the latest pass, at streamTick.
  void SetTempo(int64_t streamTick, int32_t tempo);
  // 0 before any pass.
  double MicrosAt(int64_t streamTick) const;

 private:
  struct Pass {
    int64_t streamTick;
    int64_t songTick;
    TempoMap tempos;
  };
  std::vector<Pass> passes_;  // the builder's and the one before, which may still be sounding
};

}  // namespace Mdl_Midi
