// The program's command line: which run it asks for (the window or one of
// the headless modes) and that run's options.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>
#include <string>

#include "engine/synth_reset.h"

namespace App {

constexpr int kUsageExit = 64;  // EX_USAGE

enum class Mode { Window, Dump, Info, ListDevices, Play, Render };

// Options every headless playing mode takes.
struct PlayOptions {
  int tempo = 100;  // the tempo slider's value, 10..200
  int loops = 1;    // passes through the playlist
  double start = 0;  // where the first entry starts: seconds of its own time at 100 %
  Mdl_Midi::SynthReset reset = Mdl_Midi::SynthReset::None;  // sent first in each song's stream
  bool loopPoints = false;  // a song's own loop points are played, loops passes of its loop
  int transpose = 0;  // semitones every channel but 10 is moved by
  QStringList files;
};

struct CommandLine {
  Mode mode = Mode::Window;
  bool help = false;
  bool version = false;
  QString error;                // why the arguments are wrong; empty when they are right
  bool unknownOptions = false;  // the error is an option we do not know (Qt may know it)
  PlayOptions play;             // the window takes only its files from here
  bool realtime = false;        // --dump --realtime
  std::optional<int> device;    // --play --device N; the mode checks N against its devices
  QString out;                  // --render OUT
  QString soundfont;            // --soundfont SF2 (the window, --play, --render); empty: the stored one
};

// --soundfont's file as the system names it; "" when none was given.
std::string GivenSoundfont(const CommandLine& line);

// arguments: the program's, without its own name (DecodeArguments).
CommandLine ReadCommandLine(const QStringList& arguments);

// Help, the version or wrong arguments: prints what they call for (the usage
// on stdout for help, on stderr after the reason when wrong) and gives the
// exit status. Nothing for a command line that asks for a run.
std::optional<int> AnswerAtOnce(const CommandLine& line);

// Says why on stderr, then the usage; gives kUsageExit.
int WrongArguments(const QString& why);

}  // namespace App
