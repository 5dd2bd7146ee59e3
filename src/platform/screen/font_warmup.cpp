#include "platform/screen/font_warmup.h"

#include <QFont>
#include <QFontMetrics>
#include <fontconfig/fontconfig.h>

namespace Screen {

// Fontconfig keeps one configuration for the process, made by the first call
// that needs it; a call meanwhile on another thread makes one too and keeps
// whichever was first, so Qt never waits for this one.
std::jthread WarmUpFontConfig() {
  return std::jthread([] { FcInit(); });
}

// A face's first metrics make the list and its family's stand-ins; the face
// itself is made again by the thread that draws with it, as each keeps its own.
std::jthread WarmUpFaces(const QStringList& families) {
  return std::jthread([families] {
    for (const QString& family : families) QFontMetrics(QFont(family)).height();
  });
}

}  // namespace Screen
