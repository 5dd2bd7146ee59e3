// How the synthesizer picks its audio driver and its soundfont when the
// settings name none, with what FluidSynth reports and the folders faked.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstdint>
#include <cstdlib>
#include <set>

#include "sound/devices/synth_engine.h"
#include "sound/devices/synth_search.h"

namespace {

using midi::devices::DriverCandidates;
using midi::devices::FindSoundfonts;
using midi::devices::LoadFirstSoundfont;
using midi::devices::OpenFirstDriver;
using midi::devices::SoundfontCandidates;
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

// Each usable file once, in the order they are tried.
TEST_F(SoundfontSearch, WellKnownNamesFirstInTheirOrderThenAnyByNameSkippingTheUnusable) {
  for (const char* name : {"a/zzz.sf2", "a/aaa.SF3", "a/notes.txt", "a/broken.sf2", "b/TimGM6mb.sf2",
                           "b/FluidR3_GM.sf3", "a/FluidR3_GM.sf2", "b/default-GM.sf2"})
    put(name);
  EXPECT_EQ(FindSoundfonts({folder("a"), folder("b"), folder("missing")}, Usable),
            (Names{folder("b") + "/default-GM.sf2", folder("a") + "/FluidR3_GM.sf2",
                   folder("b") + "/FluidR3_GM.sf3", folder("b") + "/TimGM6mb.sf2",
                   folder("a") + "/aaa.SF3", folder("a") + "/zzz.sf2"}));
  EXPECT_EQ(FindSoundfonts({folder("missing")}, Usable), Names{});
}

// A file that does not load gives way to the next; the message names every
// file tried and why it did not load.
TEST(SoundfontLoad, EachInTurnUntilOneLoads) {
  const struct {
    const char* name;
    Names candidates;
    std::string loaded, passedOver, error;
  } cases[] = {
      {"the first loads", {"/good.sf2", "/other.sf2"}, "/good.sf2", "", ""},
      {"a broken one first", {"/broken.sf2", "/good.sf2"}, "/good.sf2", "/broken.sf2: corrupt", ""},
      {"the one set does not load", {"/broken.sf2"}, "", "",
       "cannot load the soundfont /broken.sf2: corrupt"},
      {"none loads", {"/broken.sf2", "/broken2.sf2"}, "", "",
       "no soundfont loads (/broken.sf2: corrupt; /broken2.sf2: corrupt)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Names tried;
    std::string passedOver, error;
    const std::string loaded = LoadFirstSoundfont(
        c.candidates,
        [&](const std::string& path, std::string& why) {
          tried.push_back(path);
          why = "corrupt";
          return Usable(path);
        },
        passedOver, error);
    EXPECT_EQ(loaded, c.loaded);
    EXPECT_EQ(passedOver, c.passedOver);
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(tried.back(), c.loaded.empty() ? c.candidates.back() : c.loaded);
  }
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
  EXPECT_EQ(SoundfontCandidates("/my/own.sf2", error), Names{"/my/own.sf2"});
  EXPECT_EQ(SoundfontCandidates("", error), Names{});
  for (const std::string& part : {home + "/soundfonts", system + "/sounds/sf2", std::string("[Synth]"),
                                  std::string("Soundfont")})
    EXPECT_NE(error.find(part), std::string::npos) << error;
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

// The real FluidSynth: a soundfont whose header is good but whose body is
// not, found first in the user's data folder, gives way to a good one in the
// system's; libinstpatch's complaint about it is not printed.
TEST_F(SoundfontSearch, ACorruptSoundfontFoundFirstGivesWayToTheNext) {
  std::string good;
  for (const char* path : {"/usr/share/sounds/sf2/TimGM6mb.sf2", "/usr/share/sounds/sf2/default-GM.sf2"})
    if (QFileInfo::exists(path)) good = path;
  if (good.empty()) GTEST_SKIP() << "no General MIDI soundfont installed";
  const std::string corrupt = put("home/soundfonts/default-GM.sf2");
  {
    QFile f(QString::fromStdString(corrupt));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    const QByteArray body = QByteArray("sfbk") + "LIST" + QByteArray("\x04\0\0\0", 4) + "INFO" +
                            QByteArray(64, '\0');
    const auto size = static_cast<uint32_t>(body.size());
    f.write("RIFF");
    f.write(reinterpret_cast<const char*>(&size), 4);  // little-endian, as RIFF is
    f.write(body);
  }
  ASSERT_TRUE(QDir().mkpath(QString::fromStdString(folder("system/sounds/sf2"))));
  const std::string linked = folder("system/sounds/sf2/TimGM6mb.sf2");
  setenv("XDG_DATA_HOME", folder("home").c_str(), 1);
  const struct {
    const char* name;
    bool withGood;
  } cases[] = {{"a good one after it", true}, {"nothing after it", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    QFile::remove(QString::fromStdString(linked));
    if (c.withGood) {
      ASSERT_TRUE(QFile::link(QString::fromStdString(good), QString::fromStdString(linked)));
    }
    setenv("XDG_DATA_DIRS", folder("system").c_str(), 1);
    midi::devices::SynthEngine engine{midi::SynthOptions{}};
    std::string error;
    testing::internal::CaptureStderr();
    const bool loaded = engine.load(error);
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(loaded, c.withGood) << error;
    EXPECT_EQ(err.find("CRITICAL"), std::string::npos) << err;
    const std::string told = c.withGood ? err : error;
    EXPECT_NE(told.find(corrupt + ": Failed to load SoundFont"), std::string::npos) << told;
    if (c.withGood) {
      EXPECT_EQ(engine.soundfont(), linked);
    }
  }
  unsetenv("XDG_DATA_HOME");
  unsetenv("XDG_DATA_DIRS");
}

}  // namespace
