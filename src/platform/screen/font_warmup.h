// The system's font configuration read ahead, on a thread of its own, while
// the window system is being connected: Qt reads it when the window's first
// text is laid out, and there it costs, on the way to the first paint, more
// than the rest of the window's making.
//
// Threads: made and ended on one thread; the reading runs on its own.
#pragma once

#include <QStringList>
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

// Qt's list of the system's fonts, and the fonts that stand in for each of
// these families (what costs most in their first use), made on a thread of
// its own while the window is built: Qt keeps both for all threads. The
// application must exist, and the families' substitutions be in place.
class FaceWarmup {
 public:
  explicit FaceWarmup(const QStringList& families);
  // Waits for the work, if it is still going on.
  ~FaceWarmup();
  FaceWarmup(const FaceWarmup&) = delete;
  FaceWarmup& operator=(const FaceWarmup&) = delete;

 private:
  std::thread resolving_;
};

}  // namespace Screen
