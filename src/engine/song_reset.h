// The reset a song's stream starts with on a device that keeps its state,
// and the lead that gives it time to settle: ticks of the stream before the
// song's first, timed at 100 % whatever the tempo.
#pragma once

#include <cstdint>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

// The lead's ticks for the song loaded on the open stream; 0 when no reset
// is sent, or the song's division times nothing.
int64_t ResetLeadTicks(const Player& player);

// Puts the reset and its lead in front of what the stream sends first.
void QueueReset(Player& player);

}  // namespace Mdl_Midi
