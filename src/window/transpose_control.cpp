// Threads: the window's thread only.
#include "window/transpose_control.h"

#include <QKeySequence>
#include <QStringList>
#include <algorithm>

#include "engine/mdl_midi.h"
#include "window/choice_menu.h"
#include "window/window_keys.h"

namespace {

using Mdl_Midi::kTransposeLimit;

// "+5", "0", "-5".
QString Signed(int semitones) {
  return semitones > 0 ? QLatin1Char('+') + QString::number(semitones) : QString::number(semitones);
}

// The items run from the highest key down, as on a tuner's dial.
int Position(int semitones) { return kTransposeLimit - semitones; }

}  // namespace

TransposeControl::TransposeControl(QMenu& parent, Mdl_Midi::Player& player,
                                   std::function<void()> changed)
    : player_(player), changed_(std::move(changed)) {
  // The texts must run in the order Position() assumes, from the limit down. The callback undoes
  // the same sum: with a limit of 12, +5 is item 7, and item 7 gives 12 - 7 = 5.
  QStringList texts;
  for (int semitones = kTransposeLimit; semitones >= -kTransposeLimit; --semitones)
    texts << Signed(semitones);
  menu_ = AddChoiceMenu(&parent, QStringLiteral("Transpose"), texts, Position(player.Transpose()),
                        [this](int position) { Set(kTransposeLimit - position); });
}

void TransposeControl::AddKeys(WindowKeys& keys) {
  // Steps start from the player's present value, not from a copy. At either end Set clamps the
  // step, so the key then leaves the value as it is.
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_Up)}, [this] { Set(player_.Transpose() + 1); });
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_Down)}, [this] { Set(player_.Transpose() - 1); });
  keys.Add({QKeySequence(Qt::CTRL | Qt::Key_0)}, [this] { Set(0); });
}

// Menu and keys both come through here, which keeps the player and the checked item in step. The
// callback runs last, so a TipLine() read from it already has the new value; it runs even if the
// value stayed the same.
void TransposeControl::Set(int semitones) {
  const int held = std::clamp(semitones, -kTransposeLimit, kTransposeLimit);
  player_.SetTranspose(held);
  CheckChoice(menu_, Position(held));
  changed_();
}

QString TransposeControl::TipLine() const {
  const int semitones = player_.Transpose();
  return semitones == 0 ? QString() : QStringLiteral("Transpose ") + Signed(semitones);
}
