// The entry point of the window's module.
#include "window/run_window.h"

extern "C" __attribute__((visibility("default"))) int tavik_run_window(int argc, char** argv,
                                                                       const WindowStart& start) {
  return RunWindow(argc, argv, start);
}
