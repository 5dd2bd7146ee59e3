// The load's checks of a song image in PlayerState::SongData. A read outside
// the data, and every other fault of the load, throws ReadFault.
#pragma once

#include <QString>
#include <cstdint>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

// Fills SongData from a regular file (false when it cannot be opened, or is
// not a regular file: see ReadSongFile) or, for "#n", from the program's
// resource n (a fault when there is none).
bool LoadSongData(PlayerState& s, const QString& path);

// The header: kPlayed, kNotMidi (no "MThd") or kFormatRefused (format above
// 1). Sets TrackCount, sizes the track arrays and sets TimeDiv.
PlayCode CheckHeader(PlayerState& s);

// The track chunks: kPlayed, or kBadTrackHeader when one does not start with
// "MTrk". Sets each track's TrackPos, TrackTop, TrackStatus, TrackWait and
// TrackEnd.
PlayCode WalkTracks(PlayerState& s);

}  // namespace Mdl_Midi
