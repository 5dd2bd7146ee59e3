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
  const bool redraw = (fraction < 0) != (progress_ < 0) ||
                      std::lround(fraction * width) != std::lround(progress_ * width);
  progress_ = fraction;
  if (redraw) update();
}

void InfoLine::paintEvent(QPaintEvent* e) {
  QLabel::paintEvent(e);
  if (progress_ < 0) return;
  QRect line = LineSpan();
  line.setWidth(static_cast<int>(std::lround(progress_ * line.width())));
  QPainter(this).fillRect(line, palette().color(QPalette::WindowText));
}

void InfoLine::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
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
