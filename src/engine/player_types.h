// What the engine tells its callers: PlayMidi's result and the player's status.
#pragma once

#include <QString>
#include <cstdint>

namespace Mdl_Midi {

// PlayMidi's result: the ten codes of its message table, by their numbers,
// which are also the headless modes' exit status.
enum PlayCode : int32_t {
  kPlayed = 0,
  kStreamOpenFails = 1,
  kPrepareHeaderFails = 2,
  kNotMidi = 3,
  kFormatRefused = 4,
  kTempoRefused = 5,
  kDivisionRefused = 6,
  kBadTrackHeader = 7,
  kShortData = 8,
  kCannotOpen = 9,
};

// Whether the song plays after PlayMidi gave code: a refused tempo or time
// division leaves the stream's own setting, and the song plays all the same.
constexpr bool Plays(PlayCode code) {
  return code == kPlayed || code == kTempoRefused || code == kDivisionRefused;
}

// Stopped: no stream is open (nothing sounds and the song is not held).
// Paused: a stream is open with its clock held. Playing: any other open
// stream, also one that has played its song to the end and waits silent.
enum class PlayStatus { Stopped, Playing, Paused };

// What the playlist's end does. Off: the list plays once, then stops. One:
// the entry playing repeats. All: the list wraps around, and a single entry
// repeats.
enum class RepeatMode { Off, One, All };

// How far the player transposes, in semitones either way.
constexpr int32_t kTransposeLimit = 12;

// The message for a code; any other number gives the table's text for
// codes PlayMidi never returns.
QString PlayResultText(int32_t code);

}  // namespace Mdl_Midi
