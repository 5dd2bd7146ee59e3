#include "platform/shell/module_loader.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <system_error>

namespace Shell {
namespace {

namespace fs = std::filesystem;

// The folders, relative to the program's own, that hold its modules once
// installed and in the build. Looked up by path, not by the run path, which
// a sanitizer's dlopen would not take as the program's.
constexpr const char* kModuleFolders[] = {TAVIK_INSTALLED_MODULES, TAVIK_BUILT_MODULES};

fs::path ModulePath(const char* file) {
  std::error_code error;
  const fs::path program = fs::read_symlink("/proc/self/exe", error);
  for (const char* folder : kModuleFolders) {
    const fs::path path = program.parent_path() / folder / file;
    if (!error && fs::exists(path, error)) return path;
  }
  return {};
}

}  // namespace

void* ModuleEntry(const char* file, const char* symbol) {
  const fs::path path = ModulePath(file);
  if (path.empty()) {
    std::fprintf(stderr, "Shell::ModuleEntry: %s is in neither %s nor %s beside the program\n",
                 file, TAVIK_INSTALLED_MODULES, TAVIK_BUILT_MODULES);
    return nullptr;
  }
  // Never unloaded: its code runs until the program's end.
  void* module = dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
  void* entry = module ? dlsym(module, symbol) : nullptr;
  if (!entry) std::fprintf(stderr, "Shell::ModuleEntry: %s\n", dlerror());
  return entry;
}

}  // namespace Shell
