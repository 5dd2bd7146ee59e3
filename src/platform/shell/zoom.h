// The caption zoom behind TrayHost::Zoom for the system's tray.
//
// Threads: the GUI thread only.
#pragma once

#include <QRect>

namespace Shell {

// Runs a short animation from one screen rectangle to the other and returns
// when it has ended.
void DrawZoom(const QRect& from, const QRect& to);

}  // namespace Shell
