// The one way into a player's state record: for the engine's own files, and
// for the tests. No layer above the engine includes this header
// (scripts/check_layers.py), so none reads the record.
#pragma once

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

struct PlayerRecord {
  static PlayerState& Of(Player& player) { return player.state_; }
  static const PlayerState& Of(const Player& player) { return player.state_; }
};

inline PlayerState& StateOf(Player& player) { return PlayerRecord::Of(player); }
inline const PlayerState& StateOf(const Player& player) { return PlayerRecord::Of(player); }

}  // namespace Mdl_Midi
