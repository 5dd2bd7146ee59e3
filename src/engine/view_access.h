// The engine's own way to the window's elements.
#pragma once

#include "engine/player_view.h"

namespace Mdl_Midi {

// The view set by SetView; until there is one, a view that shows nothing.
PlayerView& View();

}  // namespace Mdl_Midi
