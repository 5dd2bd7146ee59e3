/*
 * Draws either the label's own text or a lyric in its place, then the progress line on top, and
 * turns mouse positions back into fractions of the song. SetProgress and ShowLyric store what they
 * are given and ask for a repaint only when the picture would differ, so frequent calls cost
 * little. Painting and FractionAt share LineSpan, so a click asks for the place where the line
 * would end under the pointer. A seek leaves progress_ alone: the line moves with the next
 * SetProgress.
 */
#include "window/info_line.h"

#include <QHelpEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>

InfoLine::InfoLine(QWidget* parent) : QLabel(parent) {}

QRect InfoLine::LineSpan() const {
  const QRect text = contentsRect();
  return {text.left(), height() - kLineHeight, text.width(), kLineHeight};
}

double InfoLine::FractionAt(int x) const {
  const QRect span = LineSpan();
  if (span.width() <= 0) return 0;
  return std::clamp(static_cast<double>(x - span.left()) / span.width(), 0.0, 1.0);
}

void InfoLine::SetProgress(double fraction) {
  fraction = fraction < 0 ? -1 : std::min(fraction, 1.0);
  const int width = LineSpan().width();
  // Compared in whole pixels: at a width of 300, going from 0.500 to 0.501 stays at 150 and
  // repaints nothing.
  const bool redraw = (fraction < 0) != (progress_ < 0) ||
                      std::lround(fraction * width) != std::lround(progress_ * width);
  progress_ = fraction;
  if (redraw) update();
}

void InfoLine::ShowLyric(const QString& line, int lit) {
  lit = std::clamp(lit, 0, static_cast<int>(line.size()));
  if (line == lyric_ && lit == lit_) return;
  lyric_ = line;
  lit_ = lit;
  update();
}

// The part still to sing in the text's colour at this share of its strength,
// over the dark backdrop.
constexpr double kDimmed = 0.45;

void InfoLine::PaintLyric(QPainter& painter) const {
  const QRect area = contentsRect();
  const QFontMetrics metrics(font());
  const QString sung = lyric_.left(lit_);
  const QString rest = lyric_.mid(lit_);
  const int sungWidth = metrics.horizontalAdvance(sung);
  const int width = sungWidth + metrics.horizontalAdvance(rest);
  // A long line moves along so that what is being sung stays in sight.
  const int shift = std::clamp(sungWidth - area.width() * 2 / 3, 0, std::max(width - area.width(), 0));
  // The end of the sung part is held at two thirds of the area: 300 pixels wide, with a line of
  // 500 and 260 sung, shifts by 60. The shift stops at 200, where the line's end meets the right
  // edge.
  const int x = area.left() - shift;
  const int baseline = area.top() + (area.height() + metrics.ascent() - metrics.descent()) / 2;
  painter.save();
  painter.setClipRect(area);
  QColor colour = palette().color(QPalette::WindowText);
  painter.setPen(colour);
  painter.drawText(x, baseline, sung);
  colour.setAlphaF(static_cast<float>(kDimmed));
  painter.setPen(colour);
  painter.drawText(x + sungWidth, baseline, rest);
  painter.restore();
}

void InfoLine::paintEvent(QPaintEvent* e) {
  // QLabel opens a painter of its own on this widget, so it must be done before ours begins.
  if (lyric_.isEmpty()) QLabel::paintEvent(e);
  QPainter painter(this);
  if (!lyric_.isEmpty()) PaintLyric(painter);
  if (progress_ < 0) return;
  QRect line = LineSpan();
  line.setWidth(static_cast<int>(std::lround(progress_ * line.width())));
  painter.fillRect(line, palette().color(QPalette::WindowText));
}

void InfoLine::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  // At a height of 20, presses at y 14 to 19 seek; those above stay the label's.
  if (e->button() != Qt::LeftButton || at.y() < height() - kStripHeight) {
    QLabel::mousePressEvent(e);
    return;
  }
  dragging_ = true;
  emit SeekAsked(FractionAt(at.x()));
}

void InfoLine::mouseMoveEvent(QMouseEvent* e) {
  if (!dragging_) {
    QLabel::mouseMoveEvent(e);
    return;
  }
  emit SeekAsked(FractionAt(e->position().toPoint().x()));
}

void InfoLine::mouseReleaseEvent(QMouseEvent* e) {
  if (!dragging_ || e->button() != Qt::LeftButton) {
    QLabel::mouseReleaseEvent(e);
    return;
  }
  dragging_ = false;
}

// Returning true keeps QLabel from showing its plain tooltip over the joined one.
bool InfoLine::event(QEvent* e) {
  if (e->type() != QEvent::ToolTip || !tipLines_) return QLabel::event(e);
  const QString lines = tipLines_();
  QStringList parts;
  if (!toolTip().isEmpty()) parts << toolTip();
  if (!lines.isEmpty()) parts << lines;
  const auto* help = static_cast<QHelpEvent*>(e);
  if (parts.isEmpty()) {
    QToolTip::hideText();
    e->ignore();
  } else {
    QToolTip::showText(help->globalPos(), parts.join(QLatin1Char('\n')), this);
  }
  return true;
}
