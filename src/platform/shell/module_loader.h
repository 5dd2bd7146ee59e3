// The program's own modules, loaded on first use: the window and the sound
// devices each bring libraries that a headless run never needs.
#pragma once

namespace Shell {

// The entry point `symbol` of the module `file`, looked for beside the
// program's own file: in the installed module folder, else in the build's;
// null, after saying on standard error why not.
void* ModuleEntry(const char* file, const char* symbol);

}  // namespace Shell
