#include "platform/shell/module_loader.h"

#include <dlfcn.h>

#include <cstdio>

namespace Shell {

void* ModuleEntry(const char* file, const char* symbol) {
  // Never unloaded: its code runs until the program's end.
  void* module = dlopen(file, RTLD_LAZY | RTLD_LOCAL);
  void* entry = module ? dlsym(module, symbol) : nullptr;
  if (!entry) std::fprintf(stderr, "Shell::ModuleEntry: %s\n", dlerror());
  return entry;
}

}  // namespace Shell
