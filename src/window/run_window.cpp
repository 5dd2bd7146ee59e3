#include "window/run_window.h"

#include <QApplication>

#include "engine/mdl_midi.h"
#include "platform/devices/system_devices.h"
#include "platform/midi/notify_queue.h"
#include "window/frm_main.h"

int RunWindow(int argc, char** argv) {
  QApplication app(argc, argv);
  // Hiding into the tray closes no window; only shut-down ends the program.
  QApplication::setQuitOnLastWindowClosed(false);
  midi::UseQtEventLoop(&app);
  midi::SetDeviceTable(midi::SystemDeviceTable(midi::SynthOptions{}));
  Frm_Main window;
  Mdl_Midi::SetView(&window);
  // At once: no event after shut-down is handled.
  QObject::connect(&window, &Frm_Main::Unloaded, &app, &QCoreApplication::quit,
                   Qt::DirectConnection);
  if (!window.Form_Load(QApplication::arguments().mid(1))) return 1;
  const int status = QApplication::exec();
  Mdl_Midi::SetView(nullptr);
  return status;
}
