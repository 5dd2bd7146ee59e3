/*
 * Restores the stored repeat mode and shuffle into the player and the menu, then keeps player,
 * menu and settings in step. The constructor writes nothing back and does not call changed_. Menu
 * clicks and outside callers go through the same two setters, which store and report only a real
 * change.
 */
#include "window/repeat_menu.h"

#include <QAction>
#include <QMenu>

#include "window/choice_menu.h"
#include "window/settings/settings_steps.h"

namespace {

const QString kPlayback = QStringLiteral("Playback");
const QString kRepeat = QStringLiteral("Repeat");
const QString kShuffle = QStringLiteral("Shuffle");

// A stored text the window does not know keeps the design's wrap-around.
Mdl_Midi::RepeatMode StoredRepeat() {
  const QString name = Settings::ReadChoice(kPlayback, kRepeat);
  return Mdl_Midi::RepeatModeNamed(name).value_or(Mdl_Midi::RepeatMode::All);
}

}  // namespace

RepeatMenu::RepeatMenu(QMenu* menu, Mdl_Midi::Player& player, std::function<void()> changed)
    : QObject(menu), player_(player), changed_(std::move(changed)) {
  player_.SetRepeat(StoredRepeat());
  // The entries' positions are cast to RepeatMode and back, so their order must match the enum's
  // values.
  repeat_ = AddChoiceMenu(
      menu, QStringLiteral("Repeat"),
      {QStringLiteral("Off"), QStringLiteral("One"), QStringLiteral("All")},
      static_cast<int>(player_.Repeat()),
      [this](int position) { SetRepeat(static_cast<Mdl_Midi::RepeatMode>(position)); });
  shuffle_ = menu->addAction(QStringLiteral("Shuffle"));
  shuffle_->setCheckable(true);
  shuffle_->setChecked(Settings::ReadSwitch(kPlayback, kShuffle, false));
  player_.SetShuffle(shuffle_->isChecked());
  connect(shuffle_, &QAction::triggered, this, &RepeatMenu::SetShuffle);
}

void RepeatMenu::SetRepeat(Mdl_Midi::RepeatMode mode) {
  CheckChoice(repeat_, static_cast<int>(mode));
  if (mode == player_.Repeat()) return;
  player_.SetRepeat(mode);
  Settings::WriteChoice(kPlayback, kRepeat, Mdl_Midi::RepeatModeName(mode));
  changed_();
}

void RepeatMenu::SetShuffle(bool on) {
  // Set before the early return, so the check mark agrees with the player even when nothing
  // changes. setChecked does not emit triggered, so this does not call itself again.
  shuffle_->setChecked(on);
  if (on == player_.Shuffled()) return;
  player_.SetShuffle(on);
  Settings::WriteSwitch(kPlayback, kShuffle, on);
  changed_();
}
