// How the synthesizer finds its audio driver and its soundfont when the
// settings name none: the drivers a desktop is likely to have, in turn, and
// the soundfonts distributions install into the XDG data folders.
//
// Threads: any; these only read files and call what they are given.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace midi::devices {

// The drivers to try, in order, among those this FluidSynth has; never
// `file` (it always opens) or `oss`. JACK comes first and opens only while a
// server runs, as libjack is told never to start one (QuietJack).
std::vector<std::string> DriverCandidates(const std::vector<std::string>& available);

// Calls open on each candidate in turn; the first it accepts, or "" with
// error naming every driver tried and why it failed.
using DriverOpener = std::function<bool(const std::string& driver, std::string& error)>;
std::string OpenFirstDriver(const std::vector<std::string>& candidates, const DriverOpener& open,
                            std::string& error);

// error, when no driver opened, goes on to name the usual drivers that this
// FluidSynth lacks (`available` is what it has), so that the user knows they
// were not tried: pipewire, on many distributions.
void NoteDriversLacking(const std::vector<std::string>& available, std::string& error);

// The folders searched under each data folder (QStandardPaths'
// GenericDataLocation): <dir>/soundfonts and <dir>/sounds/sf2.
std::vector<std::string> SoundfontFolders(const std::vector<std::string>& dataDirs);

// The first usable of the well-known General MIDI soundfonts in those
// folders, else the first usable .sf2 or .sf3 in them by name; "" when none.
std::string FindSoundfont(const std::vector<std::string>& folders,
                          const std::function<bool(const std::string&)>& usable);

// The soundfont to load: the one set, else the first found. "" with error
// naming the folders searched and the setting to use when none is found.
std::string ChooseSoundfont(const std::string& setting, std::string& error);

}  // namespace midi::devices
