// The main menu's "Transpose": the key every channel but 10 plays in, from
// "+12" down to "-12" semitones with the current one checked, and the keys
// that step it (Ctrl+Up, Ctrl+Down, Ctrl+0 back to the song's own key). Not
// stored: each run starts in the song's key, as it starts at its tempo.
//
// Threads: the window's thread only.
#pragma once

#include <QString>
#include <functional>

class QMenu;
class WindowKeys;

namespace Mdl_Midi {
class Player;
}

class TransposeControl {
 public:
  // Adds the submenu to parent; player is borrowed. changed runs after each
  // change, for the tips to follow.
  TransposeControl(QMenu& parent, Mdl_Midi::Player& player, std::function<void()> changed);

  void AddKeys(WindowKeys& keys);
  // Moves to semitones, held within the player's range.
  void Set(int semitones);
  QMenu* Menu() const { return menu_; }
  // "Transpose +5" for the tips; empty in the song's own key.
  QString TipLine() const;

 private:
  QMenu* menu_;  // owned by the parent menu through Qt's parent links
  Mdl_Midi::Player& player_;  // borrowed
  std::function<void()> changed_;
};
