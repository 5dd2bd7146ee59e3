#include "platform/shell/tray_host.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QImageReader>
#include <QPixmap>
#include <QPointer>
#include <QSystemTrayIcon>
#include <future>
#include <vector>

#include "platform/shell/zoom.h"

// The icon's resources live in this static library; they have to be
// registered by hand (outside any namespace).
static void LoadShellResources() { Q_INIT_RESOURCE(shell); }

namespace Shell {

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

// The sizes Qt's window system gives a scalable icon in, in its order.
constexpr int kWindowIconSizes[] = {16, 32, 64, 128};

// Drawn as the icon's own engine draws a pixmap of the size: the image
// reader and the engine paint through the same renderer.
std::vector<QImage> DrawWindowIcon() {
  std::vector<QImage> drawn;
  for (const int size : kWindowIconSizes) {
    QImageReader reader(kIconFile);
    reader.setScaledSize(QSize(size, size));
    drawn.push_back(reader.read());
  }
  return drawn;
}

std::future<std::vector<QImage>> drawing;  // WindowIconDrawing's, while it lives

}  // namespace

QIcon ProgramIcon() {
  LoadResources();
  return QIcon(kIconFile);
}

// A screen of more than one device pixel to a pixel is given pixmaps of
// other sizes: there the icon's own engine draws them.
WindowIconDrawing::WindowIconDrawing() {
  LoadResources();
  if (qGuiApp->devicePixelRatio() == 1.0) drawing = std::async(std::launch::async, DrawWindowIcon);
}

WindowIconDrawing::~WindowIconDrawing() {
  if (drawing.valid()) drawing.wait();
  drawing = {};
}

QIcon WindowIcon() {
  if (!drawing.valid()) return ProgramIcon();
  QIcon icon;
  for (const QImage& image : drawing.get()) {
    if (image.isNull()) return ProgramIcon();
    icon.addPixmap(QPixmap::fromImage(image));
  }
  return icon;
}

}  // namespace Shell
