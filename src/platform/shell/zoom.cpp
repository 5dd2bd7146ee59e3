// The caption zoom: a small frameless bar that moves and resizes from one
// rectangle to the other, drawn above everything and blind to the mouse.
#include "platform/shell/zoom.h"

#include <QEventLoop>
#include <QPainter>
#include <QVariantAnimation>
#include <QWidget>

namespace Shell {

namespace {

constexpr int kZoomMillis = 220;

class ZoomBar final : public QWidget {
 public:
  ZoomBar()
      : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                             Qt::WindowTransparentForInput | Qt::X11BypassWindowManagerHint) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), palette().color(QPalette::Highlight));
    p.setPen(palette().color(QPalette::Dark));
    p.drawRect(rect().adjusted(0, 0, -1, -1));
  }
};

}  // namespace

void DrawZoom(const QRect& from, const QRect& to) {
  ZoomBar bar;
  QVariantAnimation moves;
  moves.setDuration(kZoomMillis);
  moves.setStartValue(from);
  moves.setEndValue(to);
  QObject::connect(&moves, &QVariantAnimation::valueChanged, &bar,
                   [&bar](const QVariant& v) { bar.setGeometry(v.toRect()); });
  QEventLoop loop;
  QObject::connect(&moves, &QVariantAnimation::finished, &loop, &QEventLoop::quit);
  bar.setGeometry(from);
  bar.show();
  moves.start();
  // The user's clicks wait until the zoom is over, as they would for a
  // system-drawn one.
  loop.exec(QEventLoop::ExcludeUserInputEvents);
}

}  // namespace Shell
