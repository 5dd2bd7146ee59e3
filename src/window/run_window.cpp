// Threads: main() runs this on the program's main thread, which becomes the
// window's and the engine's thread.
#include "window/run_window.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <QSocketNotifier>
#include <csignal>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>

#include "engine/mdl_midi.h"
#include "platform/midi/notify_queue.h"
#include "platform/midi/output_device.h"
#include "window/frm_main.h"
#include "window/single_instance.h"

namespace {

int signalSockets[2] = {-1, -1};

void OnSignal(int) {
  const char byte = 1;
  (void)!write(signalSockets[1], &byte, 1);
}

}  // namespace

void CloseOnSignals(Frm_Main& window, QObject& owner) {
  if (signalSockets[0] < 0 && socketpair(AF_UNIX, SOCK_STREAM, 0, signalSockets) != 0) {
    std::perror("RunWindow: socketpair");
    return;
  }
  auto* notifier = new QSocketNotifier(signalSockets[0], QSocketNotifier::Read, &owner);
  QObject::connect(notifier, &QSocketNotifier::activated, &window, [&window] {
    char byte;
    (void)!read(signalSockets[0], &byte, 1);
    // A modal box runs a loop of its own: it goes first, as its OK or Cancel would.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    window.close();
  });
  for (int s : {SIGINT, SIGTERM, SIGHUP}) std::signal(s, OnSignal);
}

namespace {

// Qt aborts when it finds no window system; say so plainly instead.
bool HaveDisplay() {
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}  // namespace

int RunWindow(int argc, char** argv, std::function<void()> readDevices) {
  if (!HaveDisplay()) {
    std::fprintf(stderr,
                 "RunWindow: no display to show the window on (DISPLAY is not set); "
                 "--play, --dump and --render need none\n");
    return 1;
  }
  QApplication app(argc, argv);
  const QStringList files = QApplication::arguments().mid(1);
  // A window runs already: it gets the files (or comes forward) and this start ends.
  const SingleInstance::Start start =
      SingleInstance::ClaimOrHandOver(QDBusConnection::sessionBus(), files);
  if (start.handedOver) return 0;
  // Lets the desktop match the window to its installed entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(TAVIK_APP_ID));
  // Hiding into the tray closes no window; only shut-down ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  midi::UseQtEventLoop(&app);
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  Frm_Main window;
  window.UseDeviceSource(std::move(readDevices));
  // At once: no event after shut-down is handled.
  QObject::connect(&window, &Frm_Main::Unloaded, &app, &QCoreApplication::quit,
                   Qt::DirectConnection);
  CloseOnSignals(window, app);
  if (start.server) {
    // Queued: the later start has its answer at once, not after the song has loaded.
    QObject::connect(start.server.get(), &SingleInstance::Server::OpenRequested, &window,
                     &Frm_Main::Open, Qt::QueuedConnection);
    QObject::connect(start.server.get(), &SingleInstance::Server::ActivateRequested, &window,
                     &Frm_Main::Raise, Qt::QueuedConnection);
  }
  if (!window.Form_Load(files)) return 1;
  if (start.server) window.MediaControls().Register(QDBusConnection::sessionBus());
  return QApplication::exec();
}
