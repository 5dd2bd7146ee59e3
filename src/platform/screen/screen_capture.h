// The screen's content at a place, for the window's backdrop.
//
// Threads: the GUI thread only (Qt's screens live there).
#pragma once

#include <QImage>
#include <QRect>

namespace Screen {

// What the screen shows inside area (global coordinates, device-independent
// pixels), area.size() pixels large. Parts of area outside every screen, and
// a platform that cannot capture at all, give black.
QImage CaptureArea(const QRect& area);

}  // namespace Screen
