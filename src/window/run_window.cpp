// Threads: main() runs this on the program's main thread, which becomes the
// window's and the engine's thread.
#include "window/run_window.h"

#include <QApplication>
#include <cstdio>
#include <cstring>

#include "engine/mdl_midi.h"
#include "platform/devices/synth_settings.h"
#include "platform/midi/notify_queue.h"
#include "platform/shell/stop_signals.h"
#include "platform/text/stored_code_page.h"
#include "window/frm_main.h"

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

int RunWindow(int argc, char** argv, const WindowArguments& readArguments) {
  if (!HaveDisplay(argc, argv)) {
    // No Qt to take options out of the command line: a wrong one is said as such.
    const auto arguments = readArguments(argc, argv);
    if (const int* status = std::get_if<int>(&arguments)) return *status;
    std::fprintf(stderr,
                 "RunWindow: no display to show the window on (DISPLAY is not set); "
                 "--play, --dump and --render need none\n");
    return 1;
  }
  QApplication app(argc, argv);
  const auto arguments = readArguments(argc, argv);
  if (const int* status = std::get_if<int>(&arguments)) return *status;
  // Hiding into the tray closes no window; only shut-down ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  midi::UseQtEventLoop(&app);
  midi::SetDeviceTable(midi::SystemDeviceTable(midi::StoredSynthOptions()));
  Text::UseStoredCodePage();
  // The output went away: stop as the Stop button does; the window stays usable.
  midi::SetDeviceLostHandler([](uint32_t) { Mdl_Midi::StopPlay(); });
  Frm_Main window;
  Mdl_Midi::SetView(&window);
  // At once: no event after shut-down is handled.
  QObject::connect(&window, &Frm_Main::Unloaded, &app, &QCoreApplication::quit,
                   Qt::DirectConnection);
  // A signal to end closes the window the way its close box does, so that no
  // note is left sounding and the settings are stored.
  const shell::StopSignals stop;
  QObject::connect(&stop, &shell::StopSignals::received, &window, &Frm_Main::close);
  if (!window.Form_Load(std::get<QStringList>(arguments))) return 1;
  const int status = QApplication::exec();
  Mdl_Midi::SetView(nullptr);
  return status;
}
