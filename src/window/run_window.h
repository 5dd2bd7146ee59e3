// The player as its window: the program's run when it is started with no
// option, or with FILE arguments only.
#pragma once

// argv as main() got it; returns the program's exit status.
int RunWindow(int argc, char** argv);
