// The player as its window: the program's run when it is started with no
// option, or with FILE arguments only.
//
// Threads: the program's main thread, which is the window's and the engine's.
#pragma once

#include <functional>

class Frm_Main;
class QObject;

// SIGINT, SIGTERM and SIGHUP close the window the way its close box does, so
// that no note is left sounding and the settings are stored; a modal box
// that is up (the start-up's no-device message, a dialog) is closed first.
// The bridge lives as long as owner.
void CloseOnSignals(Frm_Main& window, QObject& owner);

// argv as main() got it; the device table and the song texts' code page are
// set beforehand, from the settings, and readDevices sets the device table
// anew when the window reads the ports again. Returns the program's exit
// status: 0 after the window has closed, 1 when no MIDI output device was found.
int RunWindow(int argc, char** argv, std::function<void()> readDevices);
