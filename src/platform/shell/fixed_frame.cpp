// Threads: the GUI thread only.
#include "platform/shell/fixed_frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWidget>
#include <cstdlib>
#include <xcb/xcb.h>

namespace Shell {
namespace {

// The Motif hints as window managers read them: flags, functions, decorations.
constexpr uint32_t kHasFunctions = 1u << 0, kHasDecorations = 1u << 1;
constexpr uint32_t kMove = 1u << 2, kMinimize = 1u << 3, kClose = 1u << 5;
constexpr uint32_t kBorder = 1u << 1, kTitle = 1u << 3, kMenu = 1u << 4, kMinimizeBox = 1u << 5;

// Qt's xcb plugin offers resizing in the Motif hints of every window with a
// title, fixed size or not, and window managers such as icewm follow those
// hints rather than the equal minimum and maximum sizes. The same hints
// without resizing: the title, close box and minimize box stay.
void WriteFixedHints(xcb_connection_t* connection, xcb_window_t window) {
  static constexpr char kName[] = "_MOTIF_WM_HINTS";
  xcb_intern_atom_reply_t* atom = xcb_intern_atom_reply(
      connection, xcb_intern_atom(connection, 0, sizeof kName - 1, kName), nullptr);
  if (!atom) return;  // no such X server answers: the size limits still hold
  const uint32_t hints[5] = {kHasFunctions | kHasDecorations, kMove | kMinimize | kClose,
                             kBorder | kTitle | kMenu | kMinimizeBox, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, atom->atom, atom->atom, 32, 5,
                      hints);
  std::free(atom);
}

// Qt writes its own hints whenever it makes the native window, so ours go on
// before every show, which is when the window manager reads them.
class FixedFrame : public QObject {
 public:
  FixedFrame(QWidget& window, xcb_connection_t* connection)
      : QObject(&window), connection_(connection) {}

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show)
      WriteFixedHints(connection_, static_cast<xcb_window_t>(static_cast<QWidget*>(watched)->winId()));
    return false;
  }

 private:
  xcb_connection_t* connection_;  // borrowed from the application
};

}  // namespace

void KeepFixedFrame(QWidget& window) {
  // The offscreen platform answers as an X11 one, with no connection.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  window.installEventFilter(new FixedFrame(window, x11->connection()));
}

}  // namespace Shell
