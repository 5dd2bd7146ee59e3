#include "platform/screen/screen_capture.h"

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>
#include <QScreen>

namespace Screen {

QImage CaptureArea(const QRect& area) {
  QImage picture(area.size(), QImage::Format_RGB32);
  picture.fill(Qt::black);
  QPainter painter(&picture);
  // An area across two screens takes its part from each.
  for (QScreen* s : QGuiApplication::screens()) {
    const QRect part = area.intersected(s->geometry());
    if (part.isEmpty()) continue;
    const QPoint local = part.topLeft() - s->geometry().topLeft();
    const QPixmap grab = s->grabWindow(0, local.x(), local.y(), part.width(), part.height());
    if (!grab.isNull()) {
      painter.drawPixmap(QRect(part.topLeft() - area.topLeft(), part.size()), grab);
    }
  }
  return picture;
}

}  // namespace Screen
