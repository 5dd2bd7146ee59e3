// Threads: main() runs this on the program's main thread, which becomes the
// window's and the engine's thread.
#include "window/run_window.h"

#include <QApplication>
#include <QDBusConnection>
#include <QDialog>
#include <cstdio>
#include <cstring>

#include "engine/mdl_midi.h"
#include "sound/stream/notify_queue.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/output_device.h"
#include "platform/screen/font_warmup.h"
#include "platform/shell/stop_signals.h"
#include "platform/shell/tray_host.h"
#include "window/settings/settings_steps.h"
#include "window/frm_main.h"
#include "window/desktop/single_instance.h"

void CloseOnSignals(Frm_Main& window, const Shell::StopSignals& stop) {
  QObject::connect(&stop, &Shell::StopSignals::Received, &window, [&window] {
    // A modal box runs a loop of its own: it goes first, as its OK or Cancel would.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) dialog->reject();
    window.close();
  });
}

namespace {

// Qt aborts when it finds no window system; say so plainly instead.
bool HaveDisplay(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "-platform") == 0) return true;
  }
  return qEnvironmentVariableIsSet("DISPLAY") || qEnvironmentVariableIsSet("WAYLAND_DISPLAY") ||
         qEnvironmentVariableIsSet("QT_QPA_PLATFORM");
}

}  // namespace

int RunWindow(int argc, char** argv, const WindowStart& startUp) {
  if (!HaveDisplay(argc, argv)) {
    // No Qt to take options out of the command line: a wrong one is said as such.
    const auto arguments = startUp.readArguments(argc, argv);
    if (const int* status = std::get_if<int>(&arguments)) return *status;
    std::fprintf(stderr,
                 "RunWindow: no display to show the window on (DISPLAY is not set); "
                 "--play, --dump and --render need none\n");
    return 1;
  }
  const std::jthread fonts = Screen::WarmUpFontConfig();
  QApplication app(argc, argv);
  // Resolved on a thread of its own while the bus is asked and the window is made.
  const std::jthread faces = Screen::WarmUpFaces(Frm_Main::Faces());
  // Caught from here on. Until the window can close on one, a signal to end
  // ends the start-up at its next step, and a wait (the hand-over's) at once.
  const Shell::StopSignals stop;
  const QMetaObject::Connection early = QObject::connect(
      &stop, &Shell::StopSignals::Received, &app, [] { QCoreApplication::exit(); });
  const auto arguments = startUp.readArguments(argc, argv);
  if (const int* status = std::get_if<int>(&arguments)) return *status;
  const QStringList files = std::get<QStringList>(arguments);
  // A window runs already: it gets the files (or comes forward) and this start ends.
  const SingleInstance::Start start =
      SingleInstance::ClaimOrHandOver(QDBusConnection::sessionBus(), files);
  if (start.handedOver || stop.Caught()) return 0;
  // Lets the desktop match the window to its installed entry and icon.
  QGuiApplication::setDesktopFileName(QStringLiteral(TAVIK_APP_ID));
  // Hiding into the tray closes no window; only shut-down ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  midi::UseQtEventLoop(&app);
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  midi::SetBufferReturn(midi::BufferReturn::WhenTaken);
  Frm_Main window;
  window.UseDeviceSource([read = startUp.readDevices] { midi::SetDeviceTable(read().get()); });
  // At once: no event after shut-down is handled.
  bool unloaded = false;
  QObject::connect(&window, &Frm_Main::Unloaded, &app, [&app, &unloaded] {
    unloaded = true;
    app.quit();
  }, Qt::DirectConnection);
  QObject::disconnect(early);
  CloseOnSignals(window, stop);
  if (stop.Caught()) return 0;  // before the window could close on it: nothing was read
  if (start.server) {
    // Queued: the later start has its answer at once, not after the song has loaded.
    QObject::connect(start.server.get(), &SingleInstance::Server::OpenRequested, &window,
                     &Frm_Main::Open, Qt::QueuedConnection);
    QObject::connect(start.server.get(), &SingleInstance::Server::ActivateRequested, &window,
                     &Frm_Main::Raise, Qt::QueuedConnection);
  }
  // The sound servers are asked once the window is shown and painted: the
  // reading loads the sound devices' module, and while the dynamic loader
  // maps its libraries this thread's own work (the backdrop's capture, the
  // first paint) stalls for as long.
  const auto devicesRead = [&startUp] {
    midi::SetDeviceTable(startUp.readDevices().get());
    // The synthesizer loads while the list is filled and the first song read.
    startUp.preload(Settings::ReadDeviceChoice(static_cast<int32_t>(midi::midiOutGetNumDevs())));
  };
  if (!window.Form_Load(files, devicesRead)) return 1;
  if (stop.Caught() || unloaded) {
    // The window has closed while start-up drew it, or closes now on the
    // signal: the loop would wait for ever with no window.
    window.close();
    return 0;
  }
  if (start.server) window.MediaControls().Register(QDBusConnection::sessionBus());
  return QApplication::exec();
}
