/*
 * Keeps two soundfont paths for the run, the song's and the chosen one, behind one mutex, and
 * picks between them when a stream opens. The setters only store a path, so a change reaches the
 * synthesizer at the next open.
 */
#include "sound/devices/synth_choice.h"

#include <cstdio>
#include <mutex>

#include "sound/devices/synth_host.h"

namespace midi::devices {
namespace {

struct Choice {
  std::mutex mutex;
  std::string chosen;  // guarded by mutex
  std::string song;    // guarded by mutex
};

Choice& TheChoice() {
  static Choice choice;
  return choice;
}

std::string SongSoundfont() {
  Choice& c = TheChoice();
  std::lock_guard lock(c.mutex);
  return c.song;
}

}  // namespace

std::string ChosenSoundfont(const SynthOptions& options) {
  Choice& c = TheChoice();
  std::lock_guard lock(c.mutex);
  return c.chosen.empty() ? options.soundfont : c.chosen;
}

bool UseSoundfontForStream(const SynthOptions& options, const SoundfontSwitch& use,
                           const char* caller, std::string& error) {
  // A copy, so the mutex is free again before use() loads a file and ChosenSoundfont() locks it.
  const std::string own = SongSoundfont();
  std::string why;
  if (!own.empty()) {
    if (use(own, true, why)) return true;
    std::fprintf(stderr, "%s: the song's own soundfont does not play (%s); the chosen one does\n",
                 caller, why.c_str());
  }
  return use(ChosenSoundfont(options), false, error);
}

}  // namespace midi::devices

namespace midi::Synth {

void ChooseSoundfont(const std::string& path) {
  devices::Choice& c = devices::TheChoice();
  std::lock_guard lock(c.mutex);
  c.chosen = path;
}

void UseSongSoundfont(const std::string& path) {
  devices::Choice& c = devices::TheChoice();
  std::lock_guard lock(c.mutex);
  // An empty path means the song has none.
  c.song = path;
}

// The future gives an empty string on success, else the error; destroying it waits for the load to
// end.
std::future<std::string> PrepareSoundfont(const std::string& path) {
  return devices::SynthHost::Prepare(path);
}

std::string SoundfontInUse() { return devices::SynthHost::InUse(); }

}  // namespace midi::Synth
