// The main menu's "Repeat" submenu (Off, One, All) and its check item
// "Shuffle": how the playlist goes on, applied to the player at once and
// stored at once ([Playback] Repeat and Shuffle), whether chosen in the menu
// or set by the media controls.
//
// Threads: the window's thread only.
#pragma once

#include <QObject>
#include <functional>

#include "engine/mdl_midi.h"

class QAction;
class QMenu;

class RepeatMenu final : public QObject {
 public:
  // Adds both to menu, as stored, and applies them to player (borrowed: it
  // outlives the menu). changed runs after every change.
  RepeatMenu(QMenu* menu, Mdl_Midi::Player& player, std::function<void()> changed);

  void SetRepeat(Mdl_Midi::RepeatMode mode);
  void SetShuffle(bool on);

 private:
  QMenu* repeat_;     // owned through Qt's parent links
  QAction* shuffle_;  // owned through Qt's parent links
  Mdl_Midi::Player& player_;
  std::function<void()> changed_;
};
