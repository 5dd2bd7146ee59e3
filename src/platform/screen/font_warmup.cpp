#include "platform/screen/font_warmup.h"

#include <fontconfig/fontconfig.h>

namespace Screen {

// Fontconfig keeps one configuration for the process, made by the first call
// that needs it; a call meanwhile on another thread makes one too and keeps
// whichever was first, so Qt never waits for this one.
FontWarmup::FontWarmup() : reading_([] { FcInit(); }) {}

FontWarmup::~FontWarmup() { reading_.join(); }

}  // namespace Screen
