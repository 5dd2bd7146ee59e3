#include "platform/shell/tray_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>

#include "platform/shell/zoom.h"

// The icon's resources live in this static library; they have to be
// registered by hand (outside any namespace).
static void LoadShellResources() { Q_INIT_RESOURCE(shell); }

namespace Shell {

extern const uint32_t kWindowIcon16[], kWindowIcon32[], kWindowIcon64[], kWindowIcon128[];

namespace {

// The one switch from Qt's activation reasons to mouse-message numbers.
uint32_t MouseAction(QSystemTrayIcon::ActivationReason reason) {
  switch (reason) {
    case QSystemTrayIcon::Trigger: return kLeftButtonDown;
    case QSystemTrayIcon::DoubleClick: return kLeftButtonDoubleClick;
    case QSystemTrayIcon::Context: return kRightButtonDown;
    case QSystemTrayIcon::MiddleClick: return kMiddleButtonDown;
    case QSystemTrayIcon::Unknown: break;
  }
  return 0;
}

class SystemTray final : public TrayHost {
 public:
  bool Available() const override { return QSystemTrayIcon::isSystemTrayAvailable(); }

  void Add(QObject* owner, uint32_t callbackMessage, const QIcon& icon,
           const QString& tip) override {
    Remove();
    // Parented to the application so that it goes before the application does.
    icon_ = new QSystemTrayIcon(icon, QCoreApplication::instance());
    icon_->setToolTip(tip);
    QPointer<QObject> target(owner);
    QObject::connect(icon_, &QSystemTrayIcon::activated, icon_,
                     [target, callbackMessage](QSystemTrayIcon::ActivationReason reason) {
                       const uint32_t action = MouseAction(reason);
                       if (target && action != 0) {
                         QCoreApplication::postEvent(target,
                                                     new TrayMessageEvent(callbackMessage, action));
                       }
                     });
    icon_->show();
  }

  void SetTip(const QString& tip) override {
    if (icon_) icon_->setToolTip(tip);
  }

  void ShowMessage(const QString& title, const QString& text) override {
    if (icon_) icon_->showMessage(title, text, QSystemTrayIcon::Warning);
  }

  void Remove() override {
    AreaRect();
    delete icon_.data();
  }

  QRect AreaRect() const override {
    if (icon_ && !icon_->geometry().isEmpty()) lastPlace_ = icon_->geometry();
    return lastPlace_;
  }

  void Zoom(const QRect& from, const QRect& to) override { DrawZoom(from, to); }

 private:
  QPointer<QSystemTrayIcon> icon_;  // owned (through the application's children)
  mutable QRect lastPlace_;
};

TrayHost* chosen = nullptr;  // borrowed

}  // namespace

QEvent::Type TrayMessageEvent::EventType() {
  static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
  return type;
}

TrayHost& Host() {
  static SystemTray system;
  return chosen ? *chosen : system;
}

void SetHost(TrayHost* host) { chosen = host; }

namespace {

const QString kIconFile = QStringLiteral(":/tavik/tavik.svg");

void LoadResources() {
  static const bool loaded = (LoadShellResources(), true);
  (void)loaded;
}

// At the sizes Qt's window system gives a scalable icon in, in its order:
// drawn from the SVG as the program was built (render_icon).
struct DrawnIcon {
  int size;
  const uint32_t* pixels;
};
constexpr DrawnIcon kWindowIcons[] = {
    {16, kWindowIcon16}, {32, kWindowIcon32}, {64, kWindowIcon64}, {128, kWindowIcon128}};

}  // namespace

QIcon ProgramIcon() {
  LoadResources();
  return QIcon(kIconFile);
}

// A screen of more than one device pixel to a pixel is given pixmaps of
// other sizes: there the icon's own engine draws them.
QIcon WindowIcon() {
  if (qGuiApp->devicePixelRatio() != 1.0) return ProgramIcon();
  QIcon icon;
  for (const DrawnIcon& drawn : kWindowIcons) {
    const QImage image(reinterpret_cast<const uchar*>(drawn.pixels), drawn.size, drawn.size,
                       drawn.size * 4, QImage::Format_ARGB32_Premultiplied);
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace Shell
