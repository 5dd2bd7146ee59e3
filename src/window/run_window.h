// The player as its window: the program's run when it is started with no
// option, or with FILE arguments only.
//
// Threads: the program's main thread, which is the window's and the engine's;
// the ports are read on a thread of readDevices' own.
#pragma once

#include <QStringList>
#include <functional>
#include <future>
#include <variant>

#include "sound/stream/output_device.h"

class Frm_Main;
namespace Shell {
class StopSignals;
}

// SIGINT, SIGTERM and SIGHUP close the window the way its close box does, so
// that no note is left sounding and the settings are stored; a modal box
// that is up (the start-up's no-device message, a dialog) is closed first.
void CloseOnSignals(Frm_Main& window, const Shell::StopSignals& stop);

// Reads the command line once Qt has taken its own options out of it: the
// files to play, or the exit status to end with at once.
using WindowArguments = std::function<std::variant<int, QStringList>(int argc, char** argv)>;

// What the program's start-up hands the window.
struct WindowStart {
  WindowArguments readArguments;
  // Reads the device table from the system's ports and the settings, on a
  // thread of its own; again whenever the window reads the ports anew.
  std::function<std::future<midi::DeviceTable>()> readDevices;
  // Starts loading what the device at this position plays through, if anything.
  std::function<void(int position)> preload;
};

// argv as main() got it. Unless a window runs already (it is handed the
// files), shows the window, then reads the devices and lists them.
// Returns the program's exit status: 0 after the window has closed or handed
// over, 1 when no MIDI output device was found, else what readArguments gave.
int RunWindow(int argc, char** argv, const WindowStart& start);

// The window is a module of its own, which the program loads to run it: a
// headless run never loads Qt's widgets, D-Bus and X libraries.
inline constexpr const char* kWindowModule = "tavik-window.so";
inline constexpr const char* kWindowEntry = "tavik_run_window";
// The module's one exported symbol: RunWindow.
extern "C" int tavik_run_window(int argc, char** argv, const WindowStart& start);
