// The tray icon and the zoom between the window and the tray.
//
// Threads: the window's thread only.
#pragma once

#include <QIcon>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <optional>

namespace Mdl_Window {

constexpr uint32_t NIF_MESSAGE = 1;
constexpr uint32_t NIF_ICON = 2;
constexpr uint32_t NIF_TIP = 4;
constexpr int kTipLimit = 63;  // characters of the tip that reach the tray

// The record last handed to the tray.
struct NotifyIconData {
  QWidget* hWnd = nullptr;  // borrowed
  uint32_t uID = 0;
  uint32_t uFlags = 0;
  uint32_t uCallbackMessage = 0;
  QIcon hIcon;
  QString szTip;
};

struct TrayState {
  NotifyIconData IconData;
  QWidget* IconWnd = nullptr;          // borrowed: the window whose icon is shown; null when none
  std::optional<QIcon> ExtractedIcon;  // owned: the program's icon, loaded for the icon now shown
};

// The tray icon: the module's one record and the operation on it. The
// window owns one for its whole run.
class Tray {
 public:
  TrayState& State() { return state_; }
  const TrayState& State() const { return state_; }

  // With wnd null: gives IconWnd and does nothing else. Otherwise toggles: an
  // icon that is shown is removed, whatever the other arguments; else the icon
  // (icon null: the program's own) is added with tip ("App.EXEName": the
  // program's name; "": no tip), and its mouse actions reach wnd as
  // TrayMessageEvents carrying callbackMsg. Gives null then.
  QWidget* TrayIcon(QWidget* wnd, uint32_t callbackMsg, const QIcon* icon, QString tip);
  // A new tip for the icon now shown, cut as the first one is; nothing when
  // no icon is shown.
  void SetTip(const QString& tip);

 private:
  TrayState state_;
};

// The zoom from the tray to wnd (toWindow) or back; nothing when the tray's
// place or the window's is unknown.
void AnimateTray(QWidget* wnd, bool toWindow);

}  // namespace Mdl_Window
