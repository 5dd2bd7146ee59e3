// How the synthesizer picks its audio driver and its soundfont when the
// settings name none, with what FluidSynth reports and the folders faked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdlib>
#include <set>

#include "sound/devices/synth_search.h"

namespace {

using midi::devices::ChooseSoundfont;
using midi::devices::DriverCandidates;
using midi::devices::FindSoundfont;
using midi::devices::OpenFirstDriver;
using midi::devices::SoundfontFolders;
using Names = std::vector<std::string>;

TEST(DriverSearch, CandidatesInTheirOrderAmongThoseThisFluidSynthHas) {
  const struct {
    const char* name;
    Names available;
    Names expected;
  } cases[] = {
      {"everything", {"alsa", "file", "jack", "oss", "pulseaudio", "sdl2", "pipewire"},
       {"jack", "pulseaudio", "pipewire", "sdl2", "alsa"}},
      {"some", {"alsa", "pulseaudio"}, {"pulseaudio", "alsa"}},
      {"file and oss never", {"file", "oss", "alsa"}, {"alsa"}},
      {"none of ours", {"file", "oss", "coreaudio"}, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(DriverCandidates(c.available), c.expected) << c.name;
}

TEST(DriverSearch, TheFirstThatOpensIsKeptAndTheOnesAfterAreNotTried) {
  Names tried;
  std::string error;
  const std::string chosen = OpenFirstDriver(
      {"jack", "pulseaudio", "alsa"},
      [&](const std::string& d, std::string& why) {
        tried.push_back(d);
        why = "refused";
        return d == "pulseaudio";
      },
      error);
  EXPECT_EQ(chosen, "pulseaudio");
  EXPECT_EQ(tried, (Names{"jack", "pulseaudio"}));
}

TEST(DriverSearch, WhenNoneOpensEachDriverTriedIsNamedWithItsError) {
  std::string error;
  const std::string chosen = OpenFirstDriver(
      {"pulseaudio", "sdl2", "alsa"},
      [](const std::string& d, std::string& why) {
        if (d != "sdl2") why = d + " says no";
        return false;
      },
      error);
  EXPECT_EQ(chosen, "");
  for (const char* part : {"pulseaudio: pulseaudio says no", "sdl2: does not open", "alsa: alsa says no"})
    EXPECT_NE(error.find(part), std::string::npos) << error;
  OpenFirstDriver({}, [](const std::string&, std::string&) { return true; }, error);
  EXPECT_NE(error.find("none of the audio drivers"), std::string::npos) << error;
}

// The message used to leave out the drivers this FluidSynth was built
// without, so that no one could tell whether pipewire had been tried.
TEST(DriverSearch, TheMessageNamesTheUsualDriversThisFluidSynthLacks) {
  const struct {
    Names available;
    const char* said;
  } cases[] = {
      {{"alsa", "jack", "pulseaudio", "sdl2"}, "; this FluidSynth has no pipewire driver, so it was not tried"},
      {{"alsa", "oss"}, "; this FluidSynth has no jack, pulseaudio, pipewire, sdl2 driver, so they were not tried"},
      {{"jack", "pulseaudio", "pipewire", "sdl2", "alsa"}, ""},
  };
  for (const auto& c : cases) {
    std::string error = "no audio output opens (alsa: busy)";
    midi::devices::NoteDriversLacking(c.available, error);
    EXPECT_EQ(error, std::string("no audio output opens (alsa: busy)") + c.said);
  }
}

class SoundfontSearch : public ::testing::Test {
 protected:
  // A file under the temporary folder; its folders made as needed.
  std::string put(const std::string& relative) {
    const QString path = dir_.filePath(QString::fromStdString(relative));
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    return path.toStdString();
  }
  std::string folder(const std::string& relative) {
    return dir_.filePath(QString::fromStdString(relative)).toStdString();
  }
  QTemporaryDir dir_;
};

// A path is usable unless its file name says otherwise.
bool Usable(const std::string& path) { return path.find("broken") == std::string::npos; }

TEST_F(SoundfontSearch, WellKnownNamesFirstInTheirOrderThenAnyByName) {
  const Names folders = {folder("a"), folder("b")};
  put("a/zzz.sf2");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("a") + "/zzz.sf2") << "any soundfont at all";
  put("a/aaa.SF3");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("a") + "/aaa.SF3") << "by name, any case";
  put("b/TimGM6mb.sf2");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("b") + "/TimGM6mb.sf2") << "a known name in a later folder";
  put("b/FluidR3_GM.sf3");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("b") + "/FluidR3_GM.sf3");
  put("a/FluidR3_GM.sf2");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("a") + "/FluidR3_GM.sf2");
  put("b/default-GM.sf2");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("b") + "/default-GM.sf2");
}

TEST_F(SoundfontSearch, FilesThatAreNoSoundfontAreSkipped) {
  const Names folders = {folder("a")};
  put("a/broken.sf2");
  put("a/notes.txt");
  EXPECT_EQ(FindSoundfont(folders, Usable), "");
  put("a/good.sf2");
  EXPECT_EQ(FindSoundfont(folders, Usable), folder("a") + "/good.sf2");
  EXPECT_EQ(FindSoundfont({folder("missing")}, Usable), "");
}

TEST(SoundfontFolders, SoundfontsAndSoundsSf2UnderEachDataFolder) {
  EXPECT_EQ(SoundfontFolders({"/home/u/.local/share", "/usr/share"}),
            (Names{"/home/u/.local/share/soundfonts", "/home/u/.local/share/sounds/sf2",
                   "/usr/share/soundfonts", "/usr/share/sounds/sf2"}));
}

// With the XDG data folders pointed at empty ones: the setting is taken as
// it is, and without one the message names the folders and the setting.
TEST_F(SoundfontSearch, TheSettingWinsAndWithoutItNoneFoundIsTold) {
  const std::string home = folder("home"), system = folder("system");
  setenv("XDG_DATA_HOME", home.c_str(), 1);
  setenv("XDG_DATA_DIRS", system.c_str(), 1);
  std::string error;
  EXPECT_EQ(ChooseSoundfont("/my/own.sf2", error), "/my/own.sf2");
  EXPECT_EQ(ChooseSoundfont("", error), "");
  for (const std::string& part : {home + "/soundfonts", system + "/sounds/sf2", std::string("[Synth]"),
                                  std::string("Soundfont")})
    EXPECT_NE(error.find(part), std::string::npos) << error;
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

}  // namespace
