// The player as its window: the program's run when it is started with no
// option, or with FILE arguments only.
//
// Threads: the program's main thread, which is the window's and the engine's.
#pragma once

// argv as main() got it; the device table and the song texts' code page are
// set beforehand, from the settings. Returns the program's exit status: 0
// after the window has closed, 1 when no MIDI output device was found.
int RunWindow(int argc, char** argv);
