// Where a stream's time 0 lies on a device's own clock.
//
// Threads: the sending thread's only.
#pragma once

#include <algorithm>
#include <cstdint>
#include <limits>

namespace midi::devices {

class StreamStart {
 public:
  // deviceNow is read first, streamNow just after. A thread preempted in
  // between reads streamNow late, which only ever makes the estimate early;
  // so the latest estimate seen is the closest.
  void observe(int64_t deviceNow, int64_t streamNow) {
    start_ = std::max(start_, deviceNow - streamNow);
  }
  int64_t get() const { return start_; }

 private:
  int64_t start_ = std::numeric_limits<int64_t>::min();
};

}  // namespace midi::devices
