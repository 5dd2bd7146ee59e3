// The desktop's notification area (the tray): one icon with a tip, whose
// mouse actions reach the icon's owner as the mouse-message numbers the
// player's window expects, and the caption zoom between two rectangles.
//
// Threads: the GUI thread only.
#pragma once

#include <QEvent>
#include <QIcon>
#include <QObject>
#include <QRect>
#include <QString>
#include <cstdint>

namespace Shell {

// Mouse actions on the tray icon, as mouse-message numbers.
constexpr uint32_t kLeftButtonDown = 513;
constexpr uint32_t kLeftButtonDoubleClick = 515;
constexpr uint32_t kRightButtonDown = 516;
constexpr uint32_t kMiddleButtonDown = 519;

// Posted to the icon's owner for each mouse action on the icon.
class TrayMessageEvent final : public QEvent {
 public:
  TrayMessageEvent(uint32_t callbackMessage, uint32_t mouseAction)
      : QEvent(EventType()), message(callbackMessage), action(mouseAction) {}
  static QEvent::Type EventType();

  uint32_t message;  // the callback message the icon was added with
  uint32_t action;   // one of the mouse-message numbers above
};

class TrayHost {
 public:
  virtual ~TrayHost() = default;

  // False when the desktop has no notification area.
  virtual bool Available() const = 0;
  // Shows the icon, with tip unless it is empty. owner is borrowed; actions
  // are posted to it while it lives.
  virtual void Add(QObject* owner, uint32_t callbackMessage, const QIcon& icon,
                   const QString& tip) = 0;
  // The tip of the icon now shown; nothing when none is shown.
  virtual void SetTip(const QString& tip) = 0;
  // A balloon from the icon now shown, with a title and a text; nothing when
  // none is shown.
  virtual void ShowMessage(const QString& title, const QString& text) = 0;
  // Takes the icon away; nothing when none is shown.
  virtual void Remove() = 0;
  // Where the notification area is on the screen: the place of the icon
  // now shown, or else of the last one shown. Empty until the desktop has
  // told the place of an icon.
  virtual QRect AreaRect() const = 0;
  // Draws the caption zoom from one screen rectangle to the other and
  // returns once it has been drawn.
  virtual void Zoom(const QRect& from, const QRect& to) = 0;
};

// The host in use: the system's tray unless a test has set another.
TrayHost& Host();
// host is borrowed; nullptr goes back to the system's tray.
void SetHost(TrayHost* host);

// The program's icon, from the resources.
QIcon ProgramIcon();

// The program's icon for a window: at the sizes the window system is given a
// scalable icon in, the same pixels as ProgramIcon, drawn ahead. The
// application must exist.
QIcon WindowIcon();

}  // namespace Shell
