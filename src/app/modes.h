// The headless modes; each takes the command line ReadCommandLine read for it
// and the signals that stop it, and returns the program's exit status (which
// main overrides when a signal stopped the run).
#pragma once

#include "app/command_line.h"
#include "platform/shell/stop_signals.h"

namespace App {

int RunDump(const CommandLine& line, const Shell::StopSignals& stop);
int RunInfo(const CommandLine& line);
int RunListDevices();
int RunPlay(const CommandLine& line, const Shell::StopSignals& stop);
int RunRender(const CommandLine& line, const Shell::StopSignals& stop);

}  // namespace App
