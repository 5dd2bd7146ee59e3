// Which soundfont the built-in synthesizer plays, told apart by pitch: sine
// soundfonts whose root keys differ play the same key an octave apart. Also
// what the synthesizer's settings for dense songs do to the sound.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "click_track.h"
#include "jack_fixture.h"
#include "sine_soundfont.h"
#include "smf_bytes.h"
#include "sound/devices/synth_engine.h"
#include "sound/devices/system_devices.h"
#include "stream_feed.h"

namespace {

namespace fs = std::filesystem;

constexpr int kKey = 69;
// Root keys, and the pitch each plays kKey at.
constexpr int kLow = 81, kMiddle = 69, kHigh = 57;  // 220, 440, 880 Hz

struct TempDir {
  TempDir() : path(fs::temp_directory_path() / ("tavik_soundfont_" + std::to_string(getpid()))) {
    fs::create_directories(path);
  }
  ~TempDir() { fs::remove_all(path); }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
  fs::path path;
};

std::string SineFont(const std::string& path, int rootKey) {
  fs::create_directories(fs::path(path).parent_path());
  EXPECT_TRUE(sinefont::Write(path, rootKey)) << path;
  return path;
}

// The pitch of mono audio over [from, to) seconds, by its zero crossings.
double Pitch(const std::vector<float>& mono, double rate, double from, double to) {
  int crossings = 0;
  const auto end = std::min(mono.size(), static_cast<size_t>(to * rate));
  for (auto i = static_cast<size_t>(from * rate) + 1; i < end; ++i)
    if ((mono[i - 1] < 0) != (mono[i] < 0)) ++crossings;
  return crossings / 2.0 / (to - from);
}

float Peak(const std::vector<float>& lr) {
  float peak = 0;
  for (float s : lr) peak = std::max(peak, std::abs(s));
  return peak;
}

uint32_t Short(uint8_t status, uint8_t a, uint8_t b) {
  return status | (static_cast<uint32_t>(a) << 8) | (static_cast<uint32_t>(b) << 16);
}

// ---- the synthesizer's own rules ----

// With MinVelocity 40 a softer note-on is not played, and the note-off that
// pairs with it is not either: the louder note on the same key sounds on
// until its own note-off.
TEST(SynthEngine, MinVelocitySkipsSoftNoteOnsAndTheirNoteOffs) {
  TempDir dir;
  midi::SynthOptions options;
  options.soundfont = SineFont(dir / "sine.sf2", kMiddle);
  options.minVelocity = 40;
  const std::vector<uint8_t> loud = {0x90, kKey, 100}, soft = {0x90, kKey, 20},
                             edge = {0x90, kKey, 40}, off = {0x80, kKey, 0}, zeroOn = {0x90, kKey, 0};
  struct Row {
    const char* name;
    std::vector<std::vector<uint8_t>> messages;
    bool sounds;
  };
  const Row rows[] = {
      {"a soft note alone is silent", {soft}, false},
      {"a note at the threshold plays", {edge}, true},
      {"the soft note's note-off leaves the loud one", {loud, soft, off}, true},
      {"a note-on of velocity 0 pairs as a note-off", {loud, soft, zeroOn}, true},
      {"the loud note's own note-off ends it", {loud, soft, off, off}, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    midi::devices::SynthEngine engine(options, 44100);
    std::string error;
    ASSERT_TRUE(engine.load(error)) << error;
    for (const auto& m : r.messages) engine.apply(m.data(), m.size());
    std::vector<float> lr(2 * 44100 / 2);
    engine.writeInterleaved(44100 / 4, lr.data());  // the release of what ended
    engine.writeInterleaved(44100 / 4, lr.data());
    EXPECT_EQ(Peak(lr) > 1e-4f, r.sounds) << "peak " << Peak(lr);
  }
}

// Past its polyphony the synthesizer takes the voices of notes already
// sounding; below it every note has its own.
TEST(SynthEngine, PolyphonyIsTheMostVoicesThatSound) {
  TempDir dir;
  const std::string font = SineFont(dir / "sine.sf2", kMiddle);
  for (const int polyphony : {midi::kMinPolyphony, midi::kDefaultPolyphony}) {
    SCOPED_TRACE(polyphony);
    midi::SynthOptions options;
    options.soundfont = font;
    options.polyphony = polyphony;
    midi::devices::SynthEngine engine(options);
    std::string error;
    ASSERT_TRUE(engine.load(error)) << error;
    for (uint8_t key = 30; key < 70; ++key) {
      const uint8_t on[] = {0x90, key, 100};
      engine.apply(on, sizeof on);
    }
    std::vector<float> lr(2 * 64);
    engine.writeInterleaved(64, lr.data());
    EXPECT_EQ(engine.activeVoices(), std::min(40, polyphony));
  }
}

// ---- a render, through the whole program ----

// A song of 0.25 s of nothing, then one note of kKey, 0.75 s long.
void WriteNoteSong(const std::string& path) {
  using namespace smf;
  const Bytes events = {0x30, 0x90, kKey, 0x64, 0x81, 0x10, 0x80, kKey, 0x00};
  const Bytes bytes = Smf(0, 96, {Track(events)});  // 48 + 144 ticks at 96 a quarter note
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Each song plays with the soundfont beside it named after it, else the one
// named after its folder, else the one given; the next song without one of
// its own has the given one back, and an own one that does not load gives
// way to it.
TEST(Render, EachSongPlaysItsOwnSoundfontElseTheGivenOne) {
  TempDir dir;
  const std::string given = SineFont(dir / "given.sf2", kMiddle);
  SineFont(dir / "own.sf2", kHigh);
  SineFont(dir / "Band/Band.sf2", kLow);
  std::ofstream(dir / "broken.sf2") << "RIFF....sfbk no soundfont";
  struct Row {
    const char* song;
    double hertz;
  };
  const Row rows[] = {
      {"own.mid", sinefont::Hertz(kKey, kHigh)},     // own.sf2
      {"plain.mid", sinefont::Hertz(kKey, kMiddle)},  // back to the given one
      {"Band/tune.mid", sinefont::Hertz(kKey, kLow)},  // Band/Band.sf2
      {"broken.mid", sinefont::Hertz(kKey, kMiddle)},
  };
  std::string songs;
  for (const Row& r : rows) {
    WriteNoteSong(dir / r.song);
    songs += " " + (dir / r.song);
  }
  const std::string wav = dir / "out.wav";
  const std::string err = dir / "err.txt";
  const std::string cmd = std::string(TAVIK_BINARY) + " --render " + wav + " --soundfont " + given +
                          songs + " 2>" + err;
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
  SF_INFO info{};
  SNDFILE* f = sf_open(wav.c_str(), SFM_READ, &info);
  ASSERT_NE(f, nullptr);
  std::vector<float> lr(static_cast<size_t>(info.frames * 2));
  sf_readf_float(f, lr.data(), info.frames);
  sf_close(f);
  std::vector<float> mono;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) mono.push_back(lr[i]);
  const auto onsets = devtest::Onsets(mono, info.samplerate, 0.25f * Peak(mono), 0.1);
  ASSERT_EQ(onsets.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].song);
    EXPECT_NEAR(Pitch(mono, info.samplerate, onsets[i] + 0.05, onsets[i] + 0.5), rows[i].hertz,
                rows[i].hertz / 50);
  }
  std::ifstream said(err);
  const std::string text((std::istreambuf_iterator<char>(said)), std::istreambuf_iterator<char>());
  EXPECT_NE(text.find("broken.sf2"), std::string::npos) << text;
}

// ---- in real time, into JACK ----

struct RunSynthEnds {
  ~RunSynthEnds() { midi::Synth::Shutdown(); }
};

// A soundfont chosen while the synthesizer plays loads beside it and plays
// from the next stream on; one that does not load says why and changes
// nothing. A song's own plays its stream, and the chosen one comes back for
// the stream after.
TEST(SynthSwitch, TheChosenSoundfontLoadsAheadAndASongsOwnComesAndGoes) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  constexpr int kRate = 48000;
  devtest::JackServer server(256, kRate);
  ASSERT_TRUE(server.running());
  devtest::AudioCapture capture("ears", kRate * 8);
  ASSERT_TRUE(capture.ok());
  const RunSynthEnds synthEnds;
  TempDir dir;
  midi::SynthOptions synth;
  synth.audioDriver = "jack";
  synth.soundfont = SineFont(dir / "first.sf2", kMiddle);
  const std::string chosen = SineFont(dir / "chosen.sf2", kHigh);
  const std::string own = SineFont(dir / "own.sf2", kLow);
  std::ofstream(dir / "broken.sf2") << "RIFF....sfbk no soundfont";
  midi::SetDeviceTable(midi::SystemDeviceTable(synth));

  // One stream playing kKey for half a second: the pitch it was heard at.
  bool connected = false;
  const auto played = [&] {
    devtest::StreamFeed feed;
    EXPECT_EQ(feed.open(midi::MIDI_MAPPER), midi::MMSYSERR_NOERROR);
    if (!connected) connected = capture.connectFrom("Tavik");
    const size_t from = capture.frames().size();
    feed.play({{0, Short(0x90, kKey, 100)}, {480, Short(0x80, kKey, 0)}});
    std::this_thread::sleep_for(std::chrono::milliseconds(700));
    feed.close();
    const auto audio = capture.frames();
    const std::vector<float> heard(audio.begin() + static_cast<long>(from), audio.end());
    const float peak = Peak(heard);
    size_t onset = 0;
    while (onset < heard.size() && std::abs(heard[onset]) < 0.25f * peak) ++onset;
    const double start = static_cast<double>(onset) / kRate;
    return Pitch(heard, kRate, start + 0.05, start + 0.4);
  };
  const auto near = [](double hertz) { return testing::DoubleNear(hertz, hertz / 50); };

  EXPECT_THAT(played(), near(sinefont::Hertz(kKey, kMiddle)));
  EXPECT_NE(midi::Synth::PrepareSoundfont(dir / "broken.sf2").get(), "");
  EXPECT_EQ(midi::Synth::SoundfontInUse(), synth.soundfont);
  EXPECT_EQ(midi::Synth::PrepareSoundfont(chosen).get(), "");
  midi::Synth::ChooseSoundfont(chosen);
  EXPECT_THAT(played(), near(sinefont::Hertz(kKey, kHigh)));
  EXPECT_EQ(midi::Synth::SoundfontInUse(), chosen);
  midi::Synth::UseSongSoundfont(own);
  EXPECT_THAT(played(), near(sinefont::Hertz(kKey, kLow)));
  midi::Synth::UseSongSoundfont("");
  EXPECT_THAT(played(), near(sinefont::Hertz(kKey, kHigh)));
}

}  // namespace
