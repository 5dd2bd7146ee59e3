// --render: the playlist through the built-in synthesizer on the virtual
// clock into an audio file, with the release tail after the last message.
#include <cstdio>

#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"

namespace App {

int RunRender(const QStringList& args) {
  if (args.isEmpty() || args.front().startsWith(QLatin1String("--"))) return Usage();
  const QString out = args.front();
  midi::SynthOptions synth = StoredSynthOptions();
  const auto opts = ParsePlayOptions(args.mid(1), {QStringLiteral("--soundfont")},
                                     [&](const QString&, const QString& value) {
                                       synth.soundfont = value.toStdString();
                                       return !value.isEmpty();
                                     });
  if (!opts) return Usage();

  std::string error;
  auto session = midi::RenderSession::start(synth, out.toStdString(), error);
  if (!session) {
    std::fprintf(stderr, "RenderSession::start: %s\n", error.c_str());
    return 1;
  }
  midi::SetDeviceTable(session->table());
  // Position 1 is the synthesizer itself (device id 0).
  const int status = RunPlaylist(*opts, 1, midi::ClockMode::Virtual, [](const QString&) {});
  if (!session->finish(error)) {
    std::fprintf(stderr, "RenderSession::finish: %s\n", error.c_str());
    return status != 0 ? status : 1;
  }
  return status;
}

}  // namespace App
