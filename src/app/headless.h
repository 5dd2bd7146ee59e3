// The headless modes' common path: the playlist from the command line, a
// console in place of the window, and an event loop that runs the engine
// until the playlist has played through the asked number of passes.
//
// Threads: everything here runs on the main thread, which is the engine's.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "engine/player_view.h"
#include "platform/midi/output_device.h"

namespace App {

constexpr int kUsageExit = 64;
constexpr int kDeviceLostExit = 1;  // the output went away while playing

// Options every headless playing mode takes.
struct PlayOptions {
  int tempo = 100;  // the tempo slider's value, 10..200
  int loops = 1;    // passes through the playlist
  double start = 0;  // where the first entry starts: seconds of its own time at 100 %
  QStringList files;
};

// Reads "--tempo PCT", "--loops N", "--start SECONDS" and the files from args (the mode's own
// option already removed); extra(name, value) is offered every other option
// that takes a value and returns false when it does not know it. Returns
// nothing (after printing why on stderr) when the arguments are wrong.
std::optional<PlayOptions> ParsePlayOptions(
    QStringList args, const QStringList& valueOptions,
    const std::function<bool(const QString& name, const QString& value)>& extra = {});

// Prints the usage line on stderr and gives the usage exit status.
int Usage();

// Plays opts.files as the playlist on device position deviceIndex of the
// current device table, on the given clock, until the passes are done.
// comment receives the window's caption changes (as "# " lines in the dump).
// Returns 0 when every entry's PlayMidi gave 0, else the first non-zero code
// (its message already printed on stderr).
int RunPlaylist(const PlayOptions& opts, int deviceIndex, midi::ClockMode clock,
                std::function<void(const QString&)> comment);

// Asks RunPlaylist's loop to stop playing and return (for Ctrl-C).
void RequestStop();

}  // namespace App
