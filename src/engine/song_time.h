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

}  // namespace Mdl_Midi
