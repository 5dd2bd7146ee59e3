// A frame the window manager cannot resize, for a window of fixed size on X11.
//
// Threads: the GUI thread only.
#pragma once

class QWidget;

namespace Shell {

// Before each show, tells the window manager that the window moves, minimizes
// and closes but is neither resized nor maximized. Elsewhere than on X11 the
// window's own size limits say it.
void KeepFixedFrame(QWidget& window);

}  // namespace Shell
