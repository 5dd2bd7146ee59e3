// The main menu's "Text Encoding" submenu: how song texts read ([Text]
// CodePage: the default rule, Auto, or a code page), stored at once and
// applied at once to the song loaded.
//
// Threads: the window's thread only.
#pragma once

#include <functional>

#include "engine/mdl_midi.h"

class QMenu;

namespace TextEncodingMenu {

// Adds the submenu to menu, the stored choice checked (none for a code page
// stored by hand that it does not list). A choice is stored, becomes the
// code page setting, and player (borrowed: it outlives the menu) reads its
// song's texts anew; reread runs after.
QMenu* Add(QMenu* menu, Mdl_Midi::Player& player, std::function<void()> reread);

}  // namespace TextEncodingMenu
