// The headless modes' common path: the playlist from the command line, a
// console in place of the window, and an event loop that runs the engine
// until the playlist has played through the asked number of passes.
//
// Threads: everything here runs on the main thread, which is the engine's.
#pragma once

#include <QString>
#include <functional>

#include "app/command_line.h"
#include "engine/player_view.h"
#include "sound/stream/output_device.h"
#include "platform/shell/stop_signals.h"

namespace App {

constexpr int kDeviceLostExit = 1;  // the output went away while playing

struct PlaylistEnd {
  int status = 0;  // 0 when every entry played, else the first entry's failure code
  int played = 0;  // entries that started playing
};

// Plays opts.files as the playlist on device position deviceIndex of the
// current device table, on the given clock, until the passes are done or one
// of stop's signals asks it to stop (at once when one came before).
// comment receives the window's caption changes (as "# " lines in the dump);
// lyricLine, when given, each line of a song's lyrics as it begins, by the
// stream's clock. A failed entry's message is on stderr, naming the file as
// it was given.
PlaylistEnd RunPlaylist(const PlayOptions& opts, int deviceIndex, midi::ClockMode clock,
                        const Shell::StopSignals& stop,
                        std::function<void(const QString&)> comment,
                        std::function<void(const QString&)> lyricLine = {});

// Asks RunPlaylist's loop to stop playing and return (the output failed).
void RequestStop();

}  // namespace App
