// tavik: the player window, or one of the headless modes.
#include <QCoreApplication>
#include <csignal>

#include "app/command_line.h"
#include "app/console.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "sound/devices/devices_api.h"
#include "sound/stream/midi_stream.h"
#include "platform/shell/module_loader.h"
#include "platform/shell/stop_signals.h"
#include "window/run_window.h"

namespace {

// True when the command line is the window's, or may be once Qt has taken
// its own options (-platform, -display) out of it.
bool ForTheWindow(const App::CommandLine& line) {
  if (line.mode != App::Mode::Window) return false;
  if (!line.error.isEmpty()) return line.unknownOptions;
  return !line.help && !line.version;
}

// The window's start: its devices from the system's ports, with the
// synthesizer's settings (the soundfont given for this run in place of the
// stored one), and the song texts' code page. The arguments are read once Qt
// has taken its own out of them, before the devices are.
int RunTheWindow(int argc, char** argv) {
  midi::SynthOptions synth;
  App::UseStoredCodePage();
  WindowStart start;
  start.readArguments = [&synth](int count, char** values) -> std::variant<int, QStringList> {
    const App::CommandLine line = App::ReadCommandLine(App::DecodeArguments(count, values));
    if (const auto status = App::AnswerAtOnce(line)) return *status;
    synth = App::StoredSynthOptions(App::GivenSoundfont(line));
    return line.play.files;
  };
  start.readDevices = [&synth] { return midi::ReadSystemDeviceTable(synth); };
  start.preload = [&synth](int position) { midi::Synth::PreloadFor(position, synth); };
  const auto run = reinterpret_cast<decltype(&tavik_run_window)>(
      Shell::ModuleEntry(kWindowModule, kWindowEntry));
  return run ? run(argc, argv, start) : 1;
}

int RunMode(const App::CommandLine& line, const Shell::StopSignals& stop) {
  const bool sounds = line.mode == App::Mode::ListDevices || line.mode == App::Mode::Play ||
                      line.mode == App::Mode::Render;
  if (sounds && !midi::devices::LoadSoundDevices()) return 1;
  switch (line.mode) {
    case App::Mode::Dump: return App::RunDump(line, stop);
    case App::Mode::Info: return App::RunInfo(line);
    case App::Mode::ListDevices: return App::RunListDevices();
    case App::Mode::Play: return App::RunPlay(line, stop);
    case App::Mode::Render: return App::RunRender(line, stop);
    case App::Mode::Window: break;
  }
  return App::kUsageExit;
}

}  // namespace

int main(int argc, char** argv) {
  const App::CommandLine line = App::ReadCommandLine(App::DecodeArguments(argc, argv));
  if (ForTheWindow(line)) return RunTheWindow(argc, argv);
  if (const auto status = App::AnswerAtOnce(line)) return *status;
  QCoreApplication app(argc, argv);
  // A closed output is a failed write that the modes end on, after silencing.
  std::signal(SIGPIPE, SIG_IGN);
  const Shell::StopSignals stop;
  const int status = RunMode(line, stop);
  // Stopped by a signal: as shell tools do, whatever the entries gave.
  return stop.Caught() != 0 ? 128 + stop.Caught() : status;
}
