// Where a stream's time 0 lies on a device's own clock, learnt from the
// moments the service hands messages over.
//
// Threads: used by the sending thread only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace midi::devices {

class StartEstimate {
 public:
  // now: the device clock at send(); due and lookahead as the service gave
  // them. The service hands a message over lookahead before its due time, or
  // at once when that moment has passed (the first messages of a stream, or a
  // late buffer); it is never early, so the earliest reading is the best.
  void observe(int64_t now, int64_t due, int64_t lookahead) {
    start_ = std::min(start_, now - std::max<int64_t>(0, due - lookahead));
  }
  int64_t start() const { return start_; }

 private:
  int64_t start_ = std::numeric_limits<int64_t>::max();
};

}  // namespace midi::devices
