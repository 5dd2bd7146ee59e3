// A submenu of exclusive choices, each a checkable item, the current one
// checked, as the main menu's Reset.
//
// Threads: the window's thread only.
#pragma once

#include <QStringList>
#include <functional>

class QMenu;

// Adds the submenu title to parent with one item per text; chosen gets the
// position of the item the user picks. The menu checks it itself.
QMenu* AddChoiceMenu(QMenu* parent, const QString& title, const QStringList& texts, int current,
                     std::function<void(int)> chosen);

// Checks the item at position in a menu AddChoiceMenu made, as when it is
// chosen elsewhere (the media controls), without calling chosen.
void CheckChoice(QMenu* menu, int position);
