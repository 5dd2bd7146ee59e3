// How the synthesizer finds its audio driver and its soundfont when the
// settings name none: the drivers a desktop is likely to have, in turn, and
// the soundfonts distributions install into the XDG data folders, in turn
// too, so that one that does not load gives way to the next.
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

// Calls attempt on each candidate in turn; the first it accepts, or "" when
// none. Each one tried before is added to failures as "candidate: why".
using Attempt = std::function<bool(const std::string& candidate, std::string& why)>;
std::string FirstThatWorks(const std::vector<std::string>& candidates, const Attempt& attempt,
                           std::vector<std::string>& failures);

// The first candidate open accepts, or "" with error naming every driver
// tried and why it failed.
std::string OpenFirstDriver(const std::vector<std::string>& candidates, const Attempt& open,
                            std::string& error);

// error, when no driver opened, goes on to name the usual drivers that this
// FluidSynth lacks (`available` is what it has), so that the user knows they
// were not tried: pipewire, on many distributions.
void NoteDriversLacking(const std::vector<std::string>& available, std::string& error);

// The folders searched under each data folder (QStandardPaths'
// GenericDataLocation): <dir>/soundfonts and <dir>/sounds/sf2.
std::vector<std::string> SoundfontFolders(const std::vector<std::string>& dataDirs);

// The usable files in those folders, each once: the well-known General MIDI
// soundfonts in their order first, then every .sf2 or .sf3 by name.
std::vector<std::string> FindSoundfonts(const std::vector<std::string>& folders,
                                        const std::function<bool(const std::string&)>& usable);

// The soundfonts to try loading, in turn: the one set, else those found.
// None, with error naming the folders searched and the setting to use, when
// none is found.
std::vector<std::string> SoundfontCandidates(const std::string& setting, std::string& error);

// The first candidate load accepts, or "" with error naming each file tried
// and why it did not load; passedOver names those that failed before it, ""
// when none did.
std::string LoadFirstSoundfont(const std::vector<std::string>& candidates, const Attempt& load,
                               std::string& passedOver, std::string& error);

}  // namespace midi::devices
