// tavik: the player window, or one of the headless modes.
#include <QCoreApplication>
#include <QStringList>
#include <cstring>

#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "platform/devices/system_devices.h"
#include "platform/midi/midi_stream.h"
#include "window/settings_steps.h"
#include "window/run_window.h"

namespace {

struct Mode {
  const char* option;
  int (*run)(const QStringList& args);  // args without the program and the mode's option
};

constexpr Mode kModes[] = {
    {"--dump", App::RunDump},
    {"--list-devices", App::RunListDevices},
    {"--play", App::RunPlay},
    {"--render", App::RunRender},
};

}  // namespace

int main(int argc, char** argv) {
  for (const Mode& mode : kModes) {
    if (argc > 1 && std::strcmp(argv[1], mode.option) == 0) {
      QCoreApplication app(argc, argv);
      return mode.run(QCoreApplication::arguments().mid(2));
    }
  }
  if (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) return App::Usage();
  const midi::SynthOptions synth = App::StoredSynthOptions();
  const auto readDevices = [synth] { midi::SetDeviceTable(midi::SystemDeviceTable(synth)); };
  readDevices();
  // The synthesizer loads while the window is built.
  midi::Synth::PreloadFor(Settings::ReadDeviceChoice(midi::midiOutGetNumDevs()), synth);
  App::UseStoredCodePage();
  return RunWindow(argc, argv, readDevices);
}
