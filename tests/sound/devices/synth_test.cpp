// The built-in synthesizer with the real FluidSynth and soundfont: rendered
// into a file through the whole program, and in real time into JACK.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "click_track.h"
#include "jack_fixture.h"
#include "sound/devices/synth_engine.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/midi_stream.h"
#include "stream_feed.h"

namespace {

constexpr double kBlockSeconds = 64 / 44100.0;

struct Audio {
  std::vector<float> mono;
  int rate = 0;
  float peak = 0;
};

Audio ReadAudio(const std::string& path) {
  Audio a;
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return a;
  std::vector<float> lr(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, lr.data(), info.frames);
  sf_close(f);
  a.rate = info.samplerate;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) a.mono.push_back(0.5f * (lr[i] + lr[i + 1]));
  for (float s : a.mono) a.peak = std::max(a.peak, std::abs(s));
  return a;
}

// The run's synthesizer ends with the test (before its JACK server does).
struct RunSynthEnds {
  ~RunSynthEnds() { midi::Synth::Shutdown(); }
};

std::string TempPath(const std::string& name) {
  const char* dir = std::getenv("TMPDIR");
  return std::string(dir ? dir : "/tmp") + "/tavik_devices_" + std::to_string(getpid()) + "_" + name;
}

// A synthesizer moved to another rate after its soundfont has loaded (as
// it is for a JACK server's) plays in tune at that rate: a flute's A5 comes
// out at 880 Hz, also after two moves. At the wrong rate it would be off by
// the ratio of the rates (958 Hz for 48 kHz).
TEST(SynthEngine, PlaysInTuneAtTheRateItIsMovedTo) {
  const std::vector<std::vector<double>> moves = {{44100}, {48000}, {96000}, {22050}, {48000, 96000}};
  for (const auto& rates : moves) {
    const double rate = rates.back();
    midi::devices::SynthEngine engine(midi::SynthOptions{});
    std::string error;
    ASSERT_TRUE(engine.load(error)) << error;
    for (const double r : rates) ASSERT_TRUE(engine.setSampleRate(r, error)) << error;
    EXPECT_EQ(engine.sampleRate(), rate);
    const uint8_t flute[] = {0xC0, 73}, a5[] = {0x90, 81, 100};
    engine.apply(flute, sizeof flute);
    engine.apply(a5, sizeof a5);
    std::vector<float> lr(static_cast<size_t>(rate));  // half a second, stereo
    engine.writeInterleaved(static_cast<int>(rate / 2), lr.data());
    // Zero crossings of the left channel from 0.1 s to 0.4 s, past the attack.
    int crossings = 0;
    for (auto i = static_cast<size_t>(0.1 * rate) + 1; i < static_cast<size_t>(0.4 * rate); ++i)
      if ((lr[2 * i - 2] < 0) != (lr[2 * i] < 0)) ++crossings;
    EXPECT_NEAR(crossings / 2.0 / 0.3, 880.0, 8.8) << "at " << rate << " Hz";
  }
}

// Each click of the track sounds where the timeline puts it, to within one
// synthesizer block, at both speeds; the file's length follows the tempo.
TEST(Render, ClickTrackLandsOnTheTimelineAtFullAndHalfSpeed) {
  const std::string song = devtest::WriteClickSmf(TempPath("click.mid"));
  const auto expected = devtest::ClickSeconds();
  const auto track = devtest::ClickTrack();
  const double lastMessage = devtest::SecondsAt(track, track.back().tick);
  double lengthAtFull = 0;
  for (const int tempo : {100, 50}) {
    const std::string wav = TempPath("click" + std::to_string(tempo) + ".wav");
    const std::string cmd = std::string(TAVIK_BINARY) + " --render " + wav + " --tempo " +
                            std::to_string(tempo) + " " + song;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    const Audio a = ReadAudio(wav);
    ASSERT_EQ(a.rate, 44100);
    ASSERT_GT(a.peak, 0.05f) << "silent at " << tempo << " %";

    std::vector<double> scaled;
    for (double s : expected) scaled.push_back(s * 100.0 / tempo);
    const auto onsets = devtest::Onsets(a.mono, a.rate, 0.25f * a.peak);
    ASSERT_EQ(onsets.size(), scaled.size()) << "at " << tempo << " %";
    const auto offsets = devtest::Offsets(onsets, scaled);
    EXPECT_LE(devtest::Spread(offsets), kBlockSeconds + 1e-4) << "at " << tempo << " %";
    EXPECT_LT(std::abs(offsets.front()), 0.01);

    // The release tail follows the last message and is the same at both speeds.
    const double length = static_cast<double>(a.mono.size()) / a.rate;
    EXPECT_GT(length, lastMessage * 100.0 / tempo + 0.05);
    EXPECT_LT(length, lastMessage * 100.0 / tempo + 10.0);
    if (tempo == 100) lengthAtFull = length;
    else EXPECT_NEAR(length - lengthAtFull, lastMessage, 0.05);
    std::remove(wav.c_str());
  }
  std::remove(song.c_str());
}

// Each name a render takes writes its format, at its rate, with the clicks
// where the timeline puts them: Opus renders the same song at 48 kHz.
TEST(Render, TheNameChoosesTheFormat) {
  const std::string song = devtest::WriteClickSmf(TempPath("formats.mid"));
  const auto expected = devtest::ClickSeconds();
  struct Case {
    const char* name;
    int format;  // major format and subtype
    int rate;
  };
  const Case cases[] = {
      {"a.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
      {"no-suffix", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 44100},
      {"a.FLAC", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
      {"a.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"a.Oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 44100},
      {"a.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},
      {"a.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = TempPath(c.name);
    const std::string cmd = std::string(TAVIK_BINARY) + " --render " + out + " " + song;
    ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
    SF_INFO info{};
    SNDFILE* f = sf_open(out.c_str(), SFM_READ, &info);
    ASSERT_NE(f, nullptr) << sf_strerror(nullptr);
    sf_close(f);
    EXPECT_EQ(info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
    EXPECT_EQ(info.samplerate, c.rate);
    const Audio a = ReadAudio(out);
    const auto onsets = devtest::Onsets(a.mono, a.rate, 0.25f * a.peak);
    ASSERT_EQ(onsets.size(), expected.size());
    // Lossy coding smears a click's start by a little more than a block.
    EXPECT_LE(devtest::Spread(devtest::Offsets(onsets, expected)), 2 * kBlockSeconds);
    std::remove(out.c_str());
  }
  std::remove(song.c_str());
}

// In real time the same holds whatever the audio period: the callback
// renders up to each message's block, not a whole period at once.
TEST(SynthRealTime, ClickTrackOnJackKeepsItsTimingWithinABlock) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  devtest::JackServer server(1024);
  ASSERT_TRUE(server.running());
  devtest::AudioCapture capture("ears", 44100 * 8);
  ASSERT_TRUE(capture.ok());
  const RunSynthEnds synthEnds;
  midi::SynthOptions synth;
  synth.audioDriver = "jack";
  midi::SetDeviceTable(midi::SystemDeviceTable(synth));

  devtest::StreamFeed feed;
  ASSERT_EQ(feed.open(midi::MIDI_MAPPER), midi::MMSYSERR_NOERROR);
  ASSERT_TRUE(capture.connectFrom("Tavik"));
  feed.play(devtest::ClickTrack());
  const auto expected = devtest::ClickSeconds();
  std::this_thread::sleep_for(std::chrono::duration<double>(expected.back() + 1.0));
  feed.close();

  const auto audio = capture.frames();
  float peak = 0;
  for (float s : audio) peak = std::max(peak, std::abs(s));
  ASSERT_GT(peak, 0.05f);
  const auto onsets = devtest::Onsets(audio, 44100, 0.25f * peak);
  ASSERT_EQ(onsets.size(), expected.size());
  EXPECT_LE(devtest::Spread(devtest::Offsets(onsets, expected)), kBlockSeconds + 2e-4);
}

uint32_t Short(uint8_t status, uint8_t a, uint8_t b) {
  return status | (static_cast<uint32_t>(a) << 8) | (static_cast<uint32_t>(b) << 16);
}

// The full names of a client's audio outputs.
std::vector<std::string> AudioOutputs(jack_client_t* client, const std::string& owner) {
  std::vector<std::string> names;
  if (const char** ports = jack_get_ports(client, ("^" + owner + ":").c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                          JackPortIsOutput)) {
    for (const char** p = ports; *p; ++p) names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

// With no driver set and a JACK server running, the synthesizer plays into
// JACK as the client "Tavik". The client, its ports and their connections
// stay from one stream to the next, and the second stream starts from a
// reset synthesizer: the first one's program change on channel 1 does not
// reach it.
TEST(SynthRealTime, OneJackClientForTheRunAndEachStreamStartsFromReset) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  // At a rate of its own: the synthesizer follows the server's.
  constexpr int kRate = 48000;
  devtest::JackServer server(256, kRate);
  ASSERT_TRUE(server.running());
  devtest::AudioCapture capture("ears", kRate * 6);
  ASSERT_TRUE(capture.ok());
  const RunSynthEnds synthEnds;
  midi::SetDeviceTable(midi::SystemDeviceTable({}));

  devtest::StreamFeed first;
  ASSERT_EQ(first.open(midi::MIDI_MAPPER), midi::MMSYSERR_NOERROR);
  const auto ports = AudioOutputs(capture.client(), "Tavik");
  ASSERT_EQ(ports.size(), 2u);
  const jack_uuid_t uuid = jack_port_uuid(jack_port_by_name(capture.client(), ports[0].c_str()));
  ASSERT_TRUE(capture.connectFrom("Tavik"));
  first.play({{0, Short(0xC0, 115, 0)}});
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  first.close();
  const size_t heardBefore = capture.frames().size();

  devtest::StreamFeed second;
  ASSERT_EQ(second.open(midi::MIDI_MAPPER), midi::MMSYSERR_NOERROR);
  EXPECT_EQ(AudioOutputs(capture.client(), "Tavik"), ports);
  EXPECT_EQ(jack_port_uuid(jack_port_by_name(capture.client(), ports[0].c_str())), uuid);
  EXPECT_TRUE(AudioOutputs(capture.client(), "Tavik-").empty()) << "a second client";
  jack_port_t* in = jack_port_by_name(capture.client(), "ears:in_l");
  EXPECT_TRUE(jack_port_connected_to(in, ports[0].c_str())) << "the connection went with the stream";
  // A piano note (program 0) on channel 1, played only by the second stream.
  second.play({{0, 0x00000001u << 24 | 500000}, {240, Short(0x90, 60, 100)}, {720, Short(0x80, 60, 0)}});
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  second.close();

  const auto audio = capture.frames();
  const auto peakOf = [&](size_t from, size_t to) {
    float peak = 0;
    for (size_t i = from; i < std::min(to, audio.size()); ++i) peak = std::max(peak, std::abs(audio[i]));
    return peak;
  };
  EXPECT_LT(peakOf(0, heardBefore), 1e-4f) << "the first stream played no note";
  const float peak = peakOf(heardBefore, audio.size());
  ASSERT_GT(peak, 0.005f) << "the second stream's note was not heard";
  // A piano still sounds 0.3 s on; the wood block of program 115 is gone by then.
  size_t onset = heardBefore;
  while (std::abs(audio[onset]) < 0.25f * peak) ++onset;
  EXPECT_GT(peakOf(onset + kRate * 3 / 10, onset + kRate * 4 / 10), 0.1f * peak)
      << "the note sounds as the first stream's program";
}

}  // namespace
