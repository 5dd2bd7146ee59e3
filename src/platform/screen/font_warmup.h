// Font work done ahead on threads of their own while the window is being
// made: Qt does it when the window's first text is laid out, and there it
// costs, on the way to the first paint, more than the rest of the making.
// Each returns its thread, which its destruction waits for.
#pragma once

#include <QStringList>
#include <thread>

namespace Screen {

// The system's font configuration, read while the window system is being
// connected.
[[nodiscard]] std::jthread WarmUpFontConfig();

// Qt's list of the system's fonts, and the fonts that stand in for each of
// these families (what costs most in their first use): Qt keeps both for all
// threads. The application must exist, and the families' substitutions be in
// place.
[[nodiscard]] std::jthread WarmUpFaces(const QStringList& families);

}  // namespace Screen
