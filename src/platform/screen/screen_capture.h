// The screen's content at a place, for the window's backdrop.
//
// Threads: the GUI thread only (Qt's screens live there).
#pragma once

#include <QImage>
#include <QRect>

struct xcb_connection_t;

namespace Screen {

// What the screen shows inside area (global coordinates, device-independent
// pixels), area.size() pixels large. Parts of area outside every screen, and
// a platform that cannot capture at all, give black.
QImage CaptureArea(const QRect& area);

// A capture asked for now and taken later. From an X server it is one
// request, which the server answers while the caller goes on; elsewhere
// Take captures as CaptureArea does.
class PendingCapture {
 public:
  explicit PendingCapture(const QRect& area);
  ~PendingCapture();
  PendingCapture(const PendingCapture&) = delete;
  PendingCapture& operator=(const PendingCapture&) = delete;

  const QRect& Area() const { return area_; }
  // What the screen showed inside the area; a second call captures anew.
  QImage Take();

 private:
  QRect area_;
  xcb_connection_t* x_ = nullptr;  // with a request on its way
  unsigned int request_ = 0;
};

}  // namespace Screen
