// --play: the playlist in real time on one of the system's devices, until it
// has played through or SIGINT, SIGTERM or SIGHUP asks it to stop; the stop
// goes through the engine like the window's Stop, so that the service sends
// its note-offs and nothing is left sounding.
#include <cstdio>

#include "app/console.h"
#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "engine/song_texts.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/midi_stream.h"

namespace App {

int RunPlay(const CommandLine& line, const Shell::StopSignals& stop) {
  const midi::SynthOptions synth = StoredSynthOptions(GivenSoundfont(line));
  // With no device named, or the mapper, the song plays through the
  // synthesizer, and the ports are not listed: their servers would answer on
  // the way to the first sound.
  const bool throughSynth = line.device.value_or(0) == 0;
  if (throughSynth) midi::Synth::Preload(synth);
  midi::SetDeviceTable(throughSynth ? midi::SynthDeviceTable(synth) : midi::SystemDeviceTable(synth));
  const int last = static_cast<int>(midi::midiOutGetNumDevs());
  const int device = line.device.value_or(last);
  if (device > last) {
    return WrongArguments(QStringLiteral("--device %1: no such device (0..%2, see --list-devices)")
                              .arg(device)
                              .arg(last));
  }
  midi::Synth::PreloadFor(device, synth);
  return RunPlaylist(
             line.play, device, midi::ClockMode::Real, stop,
             [](const QString& caption) {
               std::fprintf(stderr, "%s\n", qPrintable(Printable(caption)));
             },
             [](const QString& lyrics) {
               WriteStdout((Mdl_Midi::OneLine(lyrics) + QLatin1Char('\n')).toStdString());
             })
      .status;
}

}  // namespace App
