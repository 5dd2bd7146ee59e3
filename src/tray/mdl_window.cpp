/*
 * Shows, removes and retips one tray icon through the shell's tray host, keeping what was handed
 * over in TrayState. IconWnd decides the path: while it is set, TrayIcon removes the icon and
 * SetTip may act; while it is null, TrayIcon adds one. AnimateTray stands apart and uses none of
 * that state.
 */
#include "tray/mdl_window.h"

#include <QCoreApplication>
#include <QFileInfo>

#include "platform/shell/tray_host.h"

namespace Mdl_Window {

namespace {

// IconData is left as it was, so IconWnd, not the record, tells whether an icon is shown.
void RemoveIcon(TrayState& s) {
  Shell::Host().Remove();
  s.IconWnd = nullptr;
  s.ExtractedIcon.reset();
}

void AddIcon(TrayState& s, QWidget* wnd, uint32_t callbackMsg, const QIcon* icon, QString tip) {
  // Counted as shown whatever the tray makes of it: the next call removes it.
  s.IconWnd = wnd;
  if (tip == QLatin1String("App.EXEName")) {
    tip = QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName();
  }
  if (!icon) {
    s.ExtractedIcon = Shell::ProgramIcon();
    icon = &*s.ExtractedIcon;
  }
  NotifyIconData& d = s.IconData;
  d.hWnd = wnd;
  d.uID = 1;
  d.uFlags = NIF_MESSAGE | NIF_ICON;
  d.uCallbackMessage = callbackMsg;
  d.hIcon = *icon;
  // uFlags was set afresh above, but szTip may still hold an earlier icon's text, so the flag
  // decides whether it is passed on.
  if (!tip.isEmpty()) {
    d.uFlags |= NIF_TIP;
    d.szTip = tip.left(kTipLimit);
  }
  Shell::Host().Add(wnd, callbackMsg, d.hIcon, (d.uFlags & NIF_TIP) ? d.szTip : QString());
}

}  // namespace

QWidget* Tray::TrayIcon(QWidget* wnd, uint32_t callbackMsg, const QIcon* icon, QString tip) {
  TrayState& s = state_;
  if (!wnd) return s.IconWnd;
  if (s.IconWnd) {
    RemoveIcon(s);
  } else {
    AddIcon(s, wnd, callbackMsg, icon, std::move(tip));
  }
  return nullptr;
}

void Tray::SetTip(const QString& tip) {
  NotifyIconData& d = state_.IconData;
  // An icon added without a tip has no NIF_TIP and gets no tip later either.
  if (!state_.IconWnd || !(d.uFlags & NIF_TIP)) return;
  d.szTip = tip.left(kTipLimit);
  Shell::Host().SetTip(d.szTip);
}

void AnimateTray(QWidget* wnd, bool toWindow) {
  const QRect area = Shell::Host().AreaRect();
  const QRect window = wnd->frameGeometry();
  if (area.isEmpty() || window.isEmpty()) return;
  if (toWindow) {
    Shell::Host().Zoom(area, window);
  } else {
    Shell::Host().Zoom(window, area);
  }
}

}  // namespace Mdl_Window
