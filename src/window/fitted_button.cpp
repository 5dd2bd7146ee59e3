// Threads: the window's thread only.
#include "window/fitted_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

namespace {

constexpr int kBevel = 1;           // the line the style draws round the button
constexpr qreal kSmallest = 4.0;    // points; below this no text is legible anyway
constexpr qreal kStep = 0.5;

bool Fits(const QFont& font, const QString& text, const QRect& room) {
  const QRect ink = QFontMetrics(font).tightBoundingRect(text);
  return ink.width() <= room.width() && ink.height() <= room.height();
}

}  // namespace

QRect FittedButton::LabelRoom() const { return rect().adjusted(kBevel, kBevel, -kBevel, -kBevel); }

QFont FittedButton::LabelFont() const {
  QFont f = font();
  const QRect room = LabelRoom();
  while (!Fits(f, text(), room) && f.pointSizeF() - kStep >= kSmallest)
    f.setPointSizeF(f.pointSizeF() - kStep);
  return f;
}

void FittedButton::paintEvent(QPaintEvent*) {
  QStylePainter painter(this);
  QStyleOptionButton option;
  initStyleOption(&option);
  option.text.clear();  // the bevel and the focus mark only
  painter.drawControl(QStyle::CE_PushButton, option);
  const QFont f = LabelFont();
  const QRect ink = QFontMetrics(f).tightBoundingRect(text());
  painter.setFont(f);
  painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled,
                                 QPalette::ButtonText));
  // The baseline origin that puts the ink's centre on the room's centre.
  painter.drawText(LabelRoom().center() - ink.center(), text());
}
