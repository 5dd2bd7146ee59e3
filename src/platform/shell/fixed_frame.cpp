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

constexpr char kHintsName[] = "_MOTIF_WM_HINTS";

// Qt's xcb plugin offers resizing in the Motif hints of every window with a
// title, fixed size or not, and window managers such as icewm follow those
// hints rather than the equal minimum and maximum sizes. The same hints
// without resizing: the title, close box and minimize box stay.
void WriteFixedHints(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t hintsAtom) {
  const uint32_t hints[5] = {kHasFunctions | kHasDecorations, kMove | kMinimize | kClose,
                             kBorder | kTitle | kMenu | kMinimizeBox, 0, 0};
  xcb_change_property(connection, XCB_PROP_MODE_REPLACE, window, hintsAtom, hintsAtom, 32, 5,
                      hints);
}

// Qt writes its own hints whenever it makes the native window, so ours go on
// before every show, which is when the window manager reads them. The hints'
// name is asked for as the window is made, so that its first show has the
// answer without waiting for the server.
class FixedFrame : public QObject {
 public:
  FixedFrame(QWidget& window, xcb_connection_t* connection)
      : QObject(&window),
        connection_(connection),
        asked_(xcb_intern_atom(connection, 0, sizeof kHintsName - 1, kHintsName)) {}

  ~FixedFrame() override {
    if (!answered_) xcb_discard_reply(connection_, asked_.sequence);
  }

  bool eventFilter(QObject* watched, QEvent* event) override {
    if (event->type() == QEvent::Show && HintsAtom() != XCB_ATOM_NONE) {
      WriteFixedHints(connection_,
                      static_cast<xcb_window_t>(static_cast<QWidget*>(watched)->winId()),
                      HintsAtom());
    }
    return false;
  }

 private:
  // XCB_ATOM_NONE when no such X server answers: the size limits still hold.
  xcb_atom_t HintsAtom() {
    if (!answered_) {
      answered_ = true;
      xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, asked_, nullptr);
      if (reply) hintsAtom_ = reply->atom;
      std::free(reply);
    }
    return hintsAtom_;
  }

  xcb_connection_t* connection_;  // borrowed from the application
  xcb_intern_atom_cookie_t asked_;
  bool answered_ = false;
  xcb_atom_t hintsAtom_ = XCB_ATOM_NONE;
};

}  // namespace

void KeepFixedFrame(QWidget& window) {
  // The offscreen platform answers as an X11 one, with no connection.
  auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
  if (!x11 || !x11->connection()) return;
  window.installEventFilter(new FixedFrame(window, x11->connection()));
}

}  // namespace Shell
