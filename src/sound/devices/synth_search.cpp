/*
 * Chooses an audio driver and a soundfont by building an ordered list of candidates and trying
 * them until one is accepted. The list functions settle the order and drop what cannot be used;
 * OpenFirstDriver and LoadFirstSoundfont hand a list to FirstThatWorks, which runs the caller's
 * attempt and collects the reasons for each failure. An empty result means that nothing worked,
 * and those reasons then become the error text. No state is kept between calls.
 */
#include "sound/devices/synth_search.h"

#include <QDir>
#include <QStandardPaths>
#include <algorithm>

#include "sound/devices/synth_engine.h"

namespace midi::devices {
namespace {

constexpr const char* kDriverOrder[] = {"jack", "pulseaudio", "pipewire", "sdl2", "alsa"};
constexpr const char* kKnownSoundfonts[] = {"default-GM.sf2", "FluidR3_GM.sf2", "FluidR3_GM.sf3",
                                            "TimGM6mb.sf2"};

bool Has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

// The separator goes in only once there is text before it: "jack" and "alsa" with ", " between
// give "jack, alsa", and no parts give "".
std::string Joined(const std::vector<std::string>& parts, const char* between) {
  std::string out;
  for (const std::string& p : parts) out += (out.empty() ? "" : between) + p;
  return out;
}

std::vector<std::string> DataDirs() {
  std::vector<std::string> dirs;
  for (const QString& d : QStandardPaths::standardLocations(QStandardPaths::GenericDataLocation))
    dirs.push_back(d.toStdString());
  return dirs;
}

}  // namespace

// The result follows kDriverOrder, whatever the order of available: "alsa", "file", "jack" come
// out as "jack", "alsa".
std::vector<std::string> DriverCandidates(const std::vector<std::string>& available) {
  std::vector<std::string> out;
  for (const char* driver : kDriverOrder)
    if (Has(available, driver)) out.emplace_back(driver);
  return out;
}

std::string FirstThatWorks(const std::vector<std::string>& candidates, const Attempt& attempt,
                           std::vector<std::string>& failures) {
  for (const std::string& candidate : candidates) {
    // Fresh for each candidate, so that a reason left by one attempt is not reported for the next.
    std::string why;
    if (attempt(candidate, why)) return candidate;
    failures.push_back(candidate + ": " + (why.empty() ? "does not open" : why));
  }
  return {};
}

std::string OpenFirstDriver(const std::vector<std::string>& candidates, const Attempt& open,
                            std::string& error) {
  std::vector<std::string> failures;
  const std::string opened = FirstThatWorks(candidates, open, failures);
  if (!opened.empty()) return opened;
  error = candidates.empty() ? "this FluidSynth has none of the audio drivers tried ("
                                   + Joined({std::begin(kDriverOrder), std::end(kDriverOrder)}, ", ") + ")"
                             : "no audio output opens (" + Joined(failures, "; ") + ")";
  return {};
}

void NoteDriversLacking(const std::vector<std::string>& available, std::string& error) {
  std::vector<std::string> lacking;
  for (const char* driver : kDriverOrder)
    if (!Has(available, driver)) lacking.emplace_back(driver);
  if (lacking.empty()) return;
  // Appended to the text error already holds, hence the leading semicolon.
  error += "; this FluidSynth has no " + Joined(lacking, ", ") + " driver, so " +
           (lacking.size() == 1 ? "it was" : "they were") + " not tried";
}

std::vector<std::string> SoundfontFolders(const std::vector<std::string>& dataDirs) {
  std::vector<std::string> out;
  for (const std::string& dir : dataDirs)
    for (const char* sub : {"/soundfonts", "/sounds/sf2"}) out.push_back(dir + sub);
  return out;
}

std::vector<std::string> FindSoundfonts(const std::vector<std::string>& folders,
                                        const std::function<bool(const std::string&)>& usable) {
  std::vector<std::string> found;
  const auto add = [&](const std::string& path) {
    // Looking in found first spares an accepted file a second call of usable when the folder
    // listing meets it again. Duplicates are told by path text, so one file name in two folders
    // gives two entries.
    if (!Has(found, path) && usable(path)) found.push_back(path);
  };
  // Names are the outer loop, so the first name found in the last folder still comes ahead of the
  // second name in the first folder.
  for (const char* name : kKnownSoundfonts)
    for (const std::string& folder : folders) {
      const std::string path = folder + "/" + name;
      if (QFileInfo::exists(QString::fromStdString(path))) add(path);
    }
  for (const std::string& folder : folders) {
    const QDir dir(QString::fromStdString(folder));
    for (const QFileInfo& f : dir.entryInfoList({"*.sf2", "*.sf3"}, QDir::Files | QDir::Readable,
                                                QDir::Name | QDir::IgnoreCase))
      add(f.filePath().toStdString());
  }
  return found;
}

std::vector<std::string> SoundfontCandidates(const std::string& setting, std::string& error) {
  if (NamesNonRegularFile(setting)) {
    error = "the soundfont " + setting + " is not a regular file";
    return {};
  }
  // A soundfont that is set is the only candidate: when it fails to load, the search does not put
  // another in its place.
  if (!setting.empty()) return {setting};
  const std::vector<std::string> folders = SoundfontFolders(DataDirs());
  std::vector<std::string> found = FindSoundfonts(folders, IsSoundfont);
  if (found.empty())
    error = "no soundfont found in " + Joined(folders, ", ") +
            "; name one with Soundfont= in the [Synth] section of the settings file";
  return found;
}

std::string LoadFirstSoundfont(const std::vector<std::string>& candidates, const Attempt& load,
                               std::string& passedOver, std::string& error) {
  std::vector<std::string> failures;
  const std::string loaded = FirstThatWorks(candidates, load, failures);
  // After a success the failures go to passedOver and error is left as it was; when nothing loads
  // they go to error and passedOver is empty.
  passedOver = loaded.empty() ? "" : Joined(failures, "; ");
  if (loaded.empty())
    error = failures.size() == 1 ? "cannot load the soundfont " + failures.front()
                                 : "no soundfont loads (" + Joined(failures, "; ") + ")";
  return loaded;
}

}  // namespace midi::devices
