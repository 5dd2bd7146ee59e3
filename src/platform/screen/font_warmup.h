// The system's font configuration read ahead, on a thread of its own, while
// the window system is being connected: Qt reads it when the window's first
// text is laid out, and there it costs, on the way to the first paint, more
// than the rest of the window's making.
//
// Threads: made and ended on one thread; the reading runs on its own.
#pragma once

#include <thread>

namespace Screen {

class FontWarmup {
 public:
  FontWarmup();
  // Waits for the reading, if it is still going on.
  ~FontWarmup();
  FontWarmup(const FontWarmup&) = delete;
  FontWarmup& operator=(const FontWarmup&) = delete;

 private:
  std::thread reading_;
};

}  // namespace Screen
