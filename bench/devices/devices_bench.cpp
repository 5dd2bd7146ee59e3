// Figures for the output devices: where rendered and real-time clicks land,
// render speed against FluidSynth's own file renderer, JACK MIDI lateness,
// and the CPU the real-time synthesizer takes. Each runs once: these are
// measurements of a whole run, reported as counters.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <fluidsynth.h>
#include <signal.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "click_track.h"
#include "engine_harness.h"
#include "jack_fixture.h"
#include "smf_bytes.h"
#include "sound/devices/synth_engine.h"
#include "sound/devices/system_devices.h"
#include "stream_feed.h"
#include "test_songs.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

std::string Temp(const std::string& name) { return "/tmp/tavik_bench_" + std::to_string(getpid()) + "_" + name; }

std::vector<float> ReadMono(const std::string& path, int* rate = nullptr) {
  SF_INFO info{};
  SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
  if (!f) return {};
  std::vector<float> lr(static_cast<size_t>(info.frames * info.channels));
  sf_readf_float(f, lr.data(), info.frames);
  sf_close(f);
  if (rate) *rate = info.samplerate;
  std::vector<float> mono;
  for (size_t i = 0; i + 1 < lr.size(); i += 2) mono.push_back(0.5f * (lr[i] + lr[i + 1]));
  return mono;
}

double SpreadMs(const std::vector<float>& mono, double rate) {
  float peak = 0;
  for (float s : mono) peak = std::max(peak, std::abs(s));
  const auto onsets = devtest::Onsets(mono, rate, 0.25f * peak);
  const auto expected = devtest::ClickSeconds();
  if (onsets.size() != expected.size()) return -1;
  return 1000 * devtest::Spread(devtest::Offsets(onsets, expected));
}

// The soundfont both players load: TAVIK_BENCH_SOUNDFONT, else TimGM6mb.
const char* BenchSoundfont() {
  const char* sf = std::getenv("TAVIK_BENCH_SOUNDFONT");
  return sf ? sf : "/usr/share/sounds/sf2/TimGM6mb.sf2";
}

// Starts argv with its output to /dev/null; its pid, or -1.
pid_t Spawn(std::vector<std::string> args) {
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return failed ? -1 : pid;
}

// Runs argv to its end; wall seconds, or -1 when it failed.
double Run(std::vector<std::string> args, rusage* usage = nullptr) {
  const auto t0 = Clock::now();
  const pid_t pid = Spawn(std::move(args));
  if (pid < 0) return -1;
  int status = 0;
  rusage ru{};
  wait4(pid, &status, 0, &ru);
  if (usage) *usage = ru;
  const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? wall : -1;
}

// Onset spread of the click track rendered by tavik, and by FluidSynth's own
// file player for comparison.
void BM_RenderOnsetSpread(benchmark::State& state) {
  const std::string mid = devtest::WriteClickSmf(Temp("click.mid"));
  const std::string ours = Temp("ours.wav"), theirs = Temp("theirs.wav");
  for (auto _ : state) {
    Run({TAVIK_BINARY, "--render", ours, mid});
    Run({"fluidsynth", "-ni", "-r", "44100", "-F", theirs, BenchSoundfont(), mid});
  }
  state.counters["tavik_spread_ms"] = SpreadMs(ReadMono(ours), 44100);
  state.counters["fluidsynth_spread_ms"] = SpreadMs(ReadMono(theirs), 44100);
  for (const auto& f : {mid, ours, theirs}) std::remove(f.c_str());
}
BENCHMARK(BM_RenderOnsetSpread)->Iterations(1)->Unit(benchmark::kMillisecond);

// Our long, busy song.
std::string Orchestra() { return testsongs::Fixture(QStringLiteral("valid/orchestra.mid")).toStdString(); }

// A black-MIDI song of 31 s in 128 tracks, merged into format 0: fluidsynth
// plays a format-1 song of that many tracks only in part.
std::string BlackFormat0Song() {
  const std::string tracks = "/tmp/tavik_bench_black-128-125k.mid";
  const std::string merged = "/tmp/tavik_bench_black-128-125k-format0.mid";
  const std::string cmd = std::string(BLACK_SONG_MAKER) + ' ' + tracks + " 128 125000 && " +
                          "/usr/bin/python3 " + MERGE_TRACKS + ' ' + tracks + ' ' + merged;
  if (access(merged.c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0) return {};
  return merged;
}

// Wall time to render a whole song: tavik --render against fluidsynth -ni -F.
void BM_RenderSpeed(benchmark::State& state, const std::string& path) {
  if (path.empty()) {
    state.SkipWithError("no song");
    return;
  }
  const std::string ours = Temp("speed_ours.wav"), theirs = Temp("speed_theirs.wav");
  double tavik = 0, fluid = 0;
  for (auto _ : state) {
    tavik = Run({TAVIK_BINARY, "--render", ours, path});
    fluid = Run({"fluidsynth", "-ni", "-r", "44100", "-F", theirs, BenchSoundfont(), path});
  }
  int rate = 44100;
  const double audio = static_cast<double>(ReadMono(ours, &rate).size()) / rate;
  state.counters["audio_s"] = audio;
  state.counters["tavik_s"] = tavik;
  state.counters["fluidsynth_s"] = fluid;
  state.counters["tavik_x_realtime"] = audio / tavik;
  state.counters["fluidsynth_over_tavik"] = fluid / tavik;
  std::remove(ours.c_str());
  std::remove(theirs.c_str());
}
BENCHMARK_CAPTURE(BM_RenderSpeed, orchestra, Orchestra())->Iterations(1)->Unit(benchmark::kMillisecond);
// The song is made only when this runs.
void BM_RenderSpeed_black_128_tracks(benchmark::State& state) {
  BM_RenderSpeed(state, BlackFormat0Song());
}
BENCHMARK(BM_RenderSpeed_black_128_tracks)->Iterations(1)->Unit(benchmark::kMillisecond);

// The largest songs of the public corpus as well, when there is one.
void RegisterCorpusRenders() {
  const std::string corpus = testsongs::CorpusDir().toStdString();
  if (corpus.empty()) return;
  for (const std::string song : {"k525MIDIMvt1.mid", "concerto_for_orchestra_1.mid"}) {
    benchmark::RegisterBenchmark(("BM_RenderSpeed/corpus/" + song).c_str(), BM_RenderSpeed,
                                 corpus + "/valid/" + song)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
  }
}

// The click track through the real-time synthesizer into JACK (dummy driver)
// at the period given, captured by a client of our own.
void BM_RealtimeOnsetSpread(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  devtest::JackServer server(period);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  devtest::AudioCapture capture("ears", 44100 * 8);
  midi::SynthOptions synth;
  synth.audioDriver = "jack";
  midi::SetDeviceTable(midi::SystemDeviceTable(synth));
  for (auto _ : state) {
    devtest::StreamFeed feed;
    if (feed.open(midi::MIDI_MAPPER) != midi::MMSYSERR_NOERROR) {
      state.SkipWithError("synthesizer did not open");
      return;
    }
    capture.connectFrom("Tavik");
    feed.play(devtest::ClickTrack());
    std::this_thread::sleep_for(std::chrono::duration<double>(devtest::ClickSeconds().back() + 1));
  }
  state.counters["spread_ms"] = SpreadMs(capture.frames(), 44100);
}
BENCHMARK(BM_RealtimeOnsetSpread)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// Plays track on the table's port before the synthesizer (the capture
// client's input) and gives the JACK time, in µs, at which the stream started.
double StartOnCapturePort(devtest::StreamFeed& feed, const midi::DeviceTable& table,
                          const std::vector<devtest::TrackEvent>& track) {
  feed.open(static_cast<uint32_t>(table.devices.size() - 2));
  feed.queue(track);
  const jack_time_t before = jack_get_time();
  feed.start();
  const jack_time_t after = jack_get_time();
  return 0.5 * static_cast<double>(before + after);
}

// Lateness of every message at a capture client: its frame's time by JACK's
// clock against the stream's start plus its due time.
void BM_JackLateness(benchmark::State& state) {
  const int period = static_cast<int>(state.range(0));
  devtest::JackServer server(period);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  devtest::MidiCapture capture("catcher", 1 << 15);
  const midi::DeviceTable table = midi::SystemDeviceTable({});
  midi::SetDeviceTable(table);
  const auto track = devtest::BusyTrack(1500);
  std::vector<double> due;
  for (const auto& e : track)
    if ((e.event >> 24) == midi::MEVT_SHORTMSG) due.push_back(devtest::SecondsAt(track, e.tick));
  std::vector<double> late;
  for (auto _ : state) {
    devtest::StreamFeed feed;
    const double origin = StartOnCapturePort(feed, table, track);
    const auto deadline = Clock::now() + std::chrono::duration<double>(due.back() + 2);
    while (capture.count() < due.size() && Clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto got = capture.messages();
    for (size_t i = 0; i < got.size() && i < due.size(); ++i)
      late.push_back((static_cast<double>(got[i].usecs) - origin) / 1000.0 - due[i] * 1000.0);
    state.counters["received"] = static_cast<double>(got.size());
  }
  state.counters["sent"] = static_cast<double>(due.size());
  state.counters["p50_ms"] = Percentile(late, 0.50);
  state.counters["p99_ms"] = Percentile(late, 0.99);
  state.counters["max_ms"] = Percentile(late, 1.0);
}
BENCHMARK(BM_JackLateness)->Arg(256)->Iterations(1)->Unit(benchmark::kMillisecond);

// Chords of 40 000 notes every quarter second, each held 0.2 s: bursts of
// more messages than a JACK period takes, and than our queue holds at once.
std::vector<devtest::TrackEvent> DenseTrack(int chords) {
  std::vector<devtest::TrackEvent> track;
  constexpr int kNotes = 40000;
  for (int c = 0; c < chords; ++c) {
    for (uint32_t on : {1u, 0u}) {
      const uint32_t tick = static_cast<uint32_t>(c * 240) + (on ? 0 : 192);
      for (int n = 0; n < kNotes; ++n) {
        const uint32_t status = (on ? 0x90u : 0x80u) | static_cast<uint32_t>(n % 16);
        const uint32_t key = 24 + static_cast<uint32_t>(n / 16 % 96);
        track.push_back({tick, status | key << 8 | (on ? 100u : 0u) << 16});
      }
    }
  }
  return track;
}

// Lateness of a dense song's messages at a capture client, each matched in
// order to the message sent (one lost is passed over), and how many arrived.
void BM_JackDenseLateness(benchmark::State& state) {
  devtest::JackServer server(256);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  devtest::MidiCapture capture("catcher", 1 << 19);
  const midi::DeviceTable table = midi::SystemDeviceTable({});
  midi::SetDeviceTable(table);
  const auto track = DenseTrack(4);
  std::map<uint32_t, double> dueMs;  // by tick: the track has a few ticks only
  for (const auto& e : track)
    if (!dueMs.count(e.tick)) dueMs[e.tick] = devtest::SecondsAt(track, e.tick) * 1000.0;
  std::vector<double> late;
  size_t received = 0;
  for (auto _ : state) {
    devtest::StreamFeed feed;
    const double origin = StartOnCapturePort(feed, table, track);
    const auto deadline = Clock::now() + std::chrono::duration<double>(
                                             devtest::SecondsAt(track, track.back().tick) + 3);
    size_t seen = SIZE_MAX;
    while (capture.count() != seen && Clock::now() < deadline) {
      seen = capture.count();
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    const auto got = capture.messages();
    received = got.size();
    size_t i = 0;
    for (const auto& m : got) {
      for (; i < track.size(); ++i) {
        const uint32_t w = track[i].event;
        if (m.bytes == std::vector<uint8_t>{static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                            static_cast<uint8_t>(w >> 16)})
          break;
      }
      if (i == track.size()) break;
      late.push_back((static_cast<double>(m.usecs) - origin) / 1000.0 - dueMs[track[i].tick]);
      ++i;
    }
    feed.close();
  }
  state.counters["sent"] = static_cast<double>(track.size());
  state.counters["received"] = static_cast<double>(received);
  if (late.empty()) return;
  state.counters["p50_ms"] = Percentile(late, 0.50);
  state.counters["p99_ms"] = Percentile(late, 0.99);
  state.counters["max_ms"] = Percentile(late, 1.0);
}
BENCHMARK(BM_JackDenseLateness)->Iterations(1)->Unit(benchmark::kMillisecond);

// A minute of 16 tracks, a note on or off every 12 ticks on each.
smf::Bytes MinuteSong() {
  std::vector<smf::Bytes> chunks;
  for (int t = 0; t < 16; ++t) {
    const auto channel = static_cast<uint8_t>(t);
    smf::Bytes body = {0x00, static_cast<uint8_t>(0xC0 | channel), channel};
    for (int k = 0; k < 960 * 60 / 12; ++k) {
      const smf::Bytes delta = smf::Vlq(k == 0 ? 0 : 12);
      body.insert(body.end(), delta.begin(), delta.end());
      body.insert(body.end(), {static_cast<uint8_t>((k % 2 ? 0x80 : 0x90) | channel),
                               static_cast<uint8_t>(48 + t), 90});
    }
    chunks.push_back(smf::Track(body));
  }
  return smf::Smf(1, 480, chunks);
}

// The wall time of a seek (SeekTo: the old stream's stop and close, the
// chase, the new stream's open) while a song plays on the real clock: on the
// built-in synthesizer into JACK (0) and on a JACK MIDI port (1).
void BM_SeekOnDevice(benchmark::State& state) {
  const bool port = state.range(0) == 1;
  devtest::JackServer server(256);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  devtest::MidiCapture capture("catcher", 1 << 18);
  harness::EngineHarness rig(midi::ClockMode::Real);
  midi::SynthOptions synth;
  synth.audioDriver = "jack";
  const midi::DeviceTable table = midi::SystemDeviceTable(synth);
  const std::string wanted = port ? "JACK " + capture.portName() : midi::kSynthName;
  for (size_t k = 0; k < table.devices.size(); ++k)
    if (table.devices[k].name == wanted) rig.player.DeviceIndex = static_cast<int>(k) + 1;
  midi::SetDeviceTable(table);
  if (rig.PlayList({rig.Write(MinuteSong(), "minute.mid")}) != 0) {
    state.SkipWithError("the device did not open");
    return;
  }
  rig.RunFor(std::chrono::milliseconds(500));
  std::vector<double> took;
  for (auto _ : state) {
    for (double s : {30.0, 5.0, 50.0, 12.5, 41.0, 2.0, 27.0, 55.5, 19.0, 8.0}) {
      const auto t0 = Clock::now();
      rig.player.SeekTo(s);
      took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
      rig.RunFor(std::chrono::milliseconds(100));
    }
  }
  rig.Stop();
  midi::Synth::Shutdown();
  state.counters["seeks"] = static_cast<double>(took.size());
  state.counters["p50_ms"] = Percentile(took, 0.5);
  state.counters["max_ms"] = Percentile(took, 1.0);
}
BENCHMARK(BM_SeekOnDevice)->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

// A settings folder of its own for the programs the benchmarks start.
class TempConfig {
 public:
  explicit TempConfig(const std::string& ini) : dir_(Temp("config")) {
    mkdir(dir_.c_str(), 0700);
    mkdir((dir_ + "/Velmar").c_str(), 0700);
    std::ofstream(dir_ + "/Velmar/Tavik.ini") << ini;
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  ~TempConfig() {
    unsetenv("XDG_CONFIG_HOME");
    std::remove((dir_ + "/Velmar/Tavik.ini").c_str());
    rmdir((dir_ + "/Velmar").c_str());
    rmdir(dir_.c_str());
  }

 private:
  std::string dir_;
};

// CPU that tavik --play takes playing a typical song through the built-in
// synthesizer in real time (JACK audio, dummy driver): user + system time of
// the process over the seconds it played.
void BM_RealtimeSynthCpu(benchmark::State& state) {
  devtest::JackServer server(256);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  TempConfig config("[Synth]\nAudioDriver=jack\n");
  constexpr double kSeconds = 20;
  const std::string song = Orchestra();
  rusage ru{};
  for (auto _ : state) {
    std::vector<std::string> args = {TAVIK_BINARY, "--play", song};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid;
    posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    kill(pid, SIGINT);
    int status;
    wait4(pid, &status, 0, &ru);
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  state.counters["cpu_percent"] = 100 * cpu / kSeconds;
}
BENCHMARK(BM_RealtimeSynthCpu)->Iterations(1)->Unit(benchmark::kMillisecond);

// One wood block hit at the start.
std::string WriteHitSmf(const std::string& path) {
  static const unsigned char kSong[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,  // 480 ticks a beat, 120 bpm
      'M', 'T', 'r', 'k', 0, 0, 0, 13,
      0x00, 0x99, 0x4C, 0x7F,        // hit at 0
      0x87, 0x40, 0x89, 0x4C, 0x00,  // note-off at 960 ticks: 1 s
      0x00, 0xFF, 0x2F, 0x00};
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(kSong, 1, sizeof kSong, f);
    std::fclose(f);
  }
  return path;
}

void End(pid_t pid) {
  kill(pid, SIGINT);
  int status;
  waitpid(pid, &status, 0);
}

// Counts the xruns the JACK server reports to its clients.
class XrunCounter {
 public:
  XrunCounter() {
    client_ = jack_client_open("xruns", JackNoStartServer, nullptr);
    if (!client_) return;
    jack_set_xrun_callback(client_, [](void* self) {
      static_cast<XrunCounter*>(self)->count_.fetch_add(1, std::memory_order_relaxed);
      return 0;
    }, this);
    jack_activate(client_);
  }
  ~XrunCounter() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  int take() { return count_.exchange(0, std::memory_order_relaxed); }

 private:
  jack_client_t* client_ = nullptr;
  std::atomic<int> count_{0};
};

// A black-MIDI song of 2000 tracks and 1.2 million notes (about 19 s),
// made once by the benchmarks' song maker.
std::string BlackSong() {
  const std::string path = "/tmp/tavik_bench_black-2000-1200k.mid";
  const std::string cmd = std::string(BLACK_SONG_MAKER) + ' ' + path + " 2000 1200000";
  if (access(path.c_str(), R_OK) != 0 && std::system(cmd.c_str()) != 0) return {};
  return path;
}

// tavik --play of a black-MIDI song through the built-in synthesizer into
// JACK (dummy driver, at the period given): the xruns the server reports
// while it plays, against as many seconds with nothing playing, and the CPU
// the program takes.
void BM_BlackSongPlay(benchmark::State& state) {
  devtest::JackServer server(static_cast<int>(state.range(0)));
  XrunCounter xruns;
  const std::string song = BlackSong();
  if (!server.running() || !xruns.ok() || song.empty()) {
    state.SkipWithError("no JACK server or no song");
    return;
  }
  TempConfig config(std::string("[Synth]\nAudioDriver=jack\nSoundfont=") + BenchSoundfont() + "\n");
  constexpr double kSeconds = 15;
  rusage ru{};
  int idle = 0, playing = 0;
  for (auto _ : state) {
    xruns.take();
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    idle = xruns.take();
    const pid_t pid = Spawn({TAVIK_BINARY, "--play", song});
    std::this_thread::sleep_for(std::chrono::duration<double>(kSeconds));
    playing = xruns.take();
    kill(pid, SIGINT);
    int status;
    wait4(pid, &status, 0, &ru);
  }
  const double cpu = static_cast<double>(ru.ru_utime.tv_sec + ru.ru_stime.tv_sec) +
                     static_cast<double>(ru.ru_utime.tv_usec + ru.ru_stime.tv_usec) / 1e6;
  state.counters["xruns_idle"] = idle;
  state.counters["xruns_playing"] = playing;
  state.counters["cpu_percent"] = 100 * cpu / kSeconds;
}
BENCHMARK(BM_BlackSongPlay)->Arg(256)->Arg(1024)->Iterations(1)->Unit(benchmark::kMillisecond);


// The onsets, in JACK's microseconds, of what the program started by args
// plays into JACK (running at rate) under a client whose name starts with
// client, heard for the seconds given. The capture connects to its ports as
// soon as they exist.
std::vector<double> HeardOnsets(const std::vector<std::string>& args, const std::string& client,
                                double seconds, double rate, jack_time_t* started) {
  devtest::AudioCapture capture("ears", static_cast<size_t>(rate * (seconds + 1)));
  *started = jack_get_time();
  const pid_t pid = Spawn(args);
  if (pid < 0) return {};
  const auto until = Clock::now() + std::chrono::duration<double>(seconds);
  // Kept at it throughout: a program that makes its client again for the
  // next song is heard too, if late.
  while (Clock::now() < until) {
    capture.connectFrom(client);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  End(pid);
  const auto mono = capture.frames();
  float peak = 0;
  for (float s : mono) peak = std::max(peak, std::abs(s));
  std::vector<double> out;
  for (double at : devtest::Onsets(mono, rate, 0.25f * peak)) {
    const auto frame = static_cast<jack_nframes_t>(capture.firstFrame() + std::llround(at * rate));
    out.push_back(static_cast<double>(jack_frames_to_time(capture.client(), frame)));
  }
  return out;
}

double Median(std::vector<double> v) { return v.empty() ? -1 : Percentile(std::move(v), 0.5); }

// From the program's start to its first sound, tavik --play against its
// limit, fluidsynth -a jack -i on the same song and soundfont
// (TAVIK_BENCH_SOUNDFONT), on a server at the rate given. Each of
// TAVIK_BENCH_RUNS rounds (default 5) runs the limit, then tavik, then the
// TAVIK_BENCH_BEFORE binary if one is named; the counters are the medians in
// milliseconds and each one's ratio to the limit's.
void BM_FirstSound(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  devtest::JackServer server(256, rate);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  const std::string sf = BenchSoundfont();
  TempConfig config("[Synth]\nSoundfont=" + sf + "\n");
  const std::string song = WriteHitSmf(Temp("hit.mid"));
  const char* runsSet = std::getenv("TAVIK_BENCH_RUNS");
  const int runs = runsSet ? std::max(1, std::atoi(runsSet)) : 5;
  const char* before = std::getenv("TAVIK_BENCH_BEFORE");
  struct Player {
    std::string counter;
    std::vector<std::string> args;
    std::string client;
    std::vector<double> ms;
  };
  std::vector<Player> players = {
      {"limit", {"fluidsynth", "-a", "jack", "-i", sf, song}, "fluidsynth", {}},
      {"tavik", {TAVIK_BINARY, "--play", song}, "Tavik", {}}};
  if (before != nullptr && *before != '\0') players.push_back({"before", {before, "--play", song}, "Tavik", {}});
  for (auto _ : state) {
    for (int i = 0; i < runs; ++i) {
      for (Player& p : players) {
        jack_time_t t0 = 0;
        const auto heard = HeardOnsets(p.args, p.client, 2.5, rate, &t0);
        if (!heard.empty()) p.ms.push_back((heard.front() - static_cast<double>(t0)) / 1000);
      }
    }
  }
  const double limit = Median(players[0].ms);
  for (const Player& p : players) state.counters[p.counter] = Median(p.ms);
  state.counters["ratio"] = Median(players[1].ms) / limit;
  if (players.size() > 2) state.counters["before ratio"] = Median(players[2].ms) / limit;
  state.counters["runs"] = static_cast<double>(players[1].ms.size());
  std::remove(song.c_str());
}
// 44.1 kHz is the synthesizer's own rate; the others make it follow the server.
BENCHMARK(BM_FirstSound)->Arg(44100)->Arg(48000)->Arg(96000)->Iterations(1)->Unit(benchmark::kMillisecond);

// An organ note held for a second, its note-off the song's last message.
std::string WriteChordSmf(const std::string& path) {
  static const unsigned char kSong[] = {
      'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 0, 0, 1, 0x01, 0xE0,
      'M', 'T', 'r', 'k', 0, 0, 0, 15,
      0x00, 0xC0, 0x10,              // drawbar organ
      0x00, 0x90, 0x48, 0x64,        // C5 on at 0
      0x87, 0x40, 0x80, 0x48, 0x00,  // off at 1 s
      0x00, 0xFF, 0x2F, 0x00};
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(kSong, 1, sizeof kSong, f);
    std::fclose(f);
  }
  return path;
}

// Milliseconds of silence between the first sound of mono and the next one:
// the level is taken in windows of 2 ms (a C5's period is 1.9 ms), quiet
// below a twentieth of the peak.
double SilenceAfterFirstSound(const std::vector<float>& mono, double rate) {
  const size_t window = static_cast<size_t>(rate / 500);
  std::vector<float> level;
  for (size_t i = 0; i + window <= mono.size(); i += window) {
    float m = 0;
    for (size_t j = i; j < i + window; ++j) m = std::max(m, std::abs(mono[j]));
    level.push_back(m);
  }
  const float peak = level.empty() ? 0 : *std::max_element(level.begin(), level.end());
  const auto loud = [&](size_t k) { return level[k] >= 0.05f * peak; };
  size_t k = 0;
  while (k < level.size() && !loud(k)) ++k;
  while (k < level.size() && loud(k)) ++k;
  const size_t quietFrom = k;
  while (k < level.size() && !loud(k)) ++k;
  return k == level.size() ? -1 : 2.0 * static_cast<double>(k - quietFrom);
}

// The gap at a song change: tavik --play with a held note twice, the
// silence from the first song's end (its last message, the note-off)
// to the second's first sound. The median of five runs.
void BM_SongChangeGap(benchmark::State& state) {
  devtest::JackServer server(256);
  if (!server.running()) {
    state.SkipWithError("no JACK server");
    return;
  }
  TempConfig config(std::string("[Synth]\nSoundfont=") + BenchSoundfont() + "\n");
  const std::string song = WriteChordSmf(Temp("chord.mid"));
  std::vector<double> gaps;
  for (auto _ : state) {
    for (int i = 0; i < 5; ++i) {
      devtest::AudioCapture capture("ears", 44100 * 5);
      const pid_t pid = Spawn({TAVIK_BINARY, "--play", song, song});
      const auto until = Clock::now() + std::chrono::seconds(4);
      while (Clock::now() < until) {
        capture.connectFrom("Tavik");
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
      End(pid);
      const double gap = SilenceAfterFirstSound(capture.frames(), 44100);
      if (gap >= 0) gaps.push_back(gap);
    }
  }
  state.counters["gap_ms"] = Median(gaps);
  state.counters["runs"] = static_cast<double>(gaps.size());
  std::remove(song.c_str());
}
BENCHMARK(BM_SongChangeGap)->Iterations(1)->Unit(benchmark::kMillisecond);

// Would a finer grid than FluidSynth's block pay? The same click track
// rendered straight through the synthesizer, events on the nearest block,
// at 44.1 kHz and at 96 kHz (a block of 0.67 ms): the spread each gives and
// what the render costs.
void BM_BlockGrid(benchmark::State& state) {
  const double rate = static_cast<double>(state.range(0));
  const auto track = devtest::ClickTrack();
  std::vector<float> mono;
  for (auto _ : state) {
    state.PauseTiming();  // the soundfont's load is not the grid's cost
    midi::SynthOptions options;
    midi::devices::SynthEngine engine(options);
    fluid_settings_setnum(engine.settings(), "synth.sample-rate", rate);
    std::string error;
    if (!engine.load(error)) {
      state.SkipWithError(error.c_str());
      return;
    }
    state.ResumeTiming();
    const int64_t total = static_cast<int64_t>((devtest::SecondsAt(track, track.back().tick) + 1) * rate);
    std::vector<float> lr(static_cast<size_t>(2 * total));
    int64_t done = 0;
    const auto renderTo = [&](int64_t frame) {
      if (frame > done) engine.writeInterleaved(static_cast<int>(frame - done), lr.data() + 2 * done);
      done = std::max(done, frame);
    };
    for (const auto& e : track) {
      if ((e.event >> 24) != midi::MEVT_SHORTMSG) continue;
      const double frame = devtest::SecondsAt(track, e.tick) * rate;
      renderTo(std::llround(frame / 64) * 64);
      const uint8_t bytes[3] = {static_cast<uint8_t>(e.event), static_cast<uint8_t>(e.event >> 8),
                                static_cast<uint8_t>(e.event >> 16)};
      engine.apply(bytes, (bytes[0] & 0xF0) == 0xC0 ? 2 : 3);
    }
    renderTo(total);
    mono.clear();
    for (int64_t i = 0; i < total; ++i) mono.push_back(0.5f * (lr[2 * i] + lr[2 * i + 1]));
  }
  state.counters["spread_ms"] = SpreadMs(mono, rate);
}
BENCHMARK(BM_BlockGrid)->Arg(44100)->Arg(96000)->Unit(benchmark::kMillisecond);

// What a song change costs the synthesizer: a new instance with the
// soundfont loaded (each stream opens its own).
void BM_SynthLoad(benchmark::State& state) {
  for (auto _ : state) {
    midi::devices::SynthEngine engine(midi::SynthOptions{});
    std::string error;
    if (!engine.load(error)) state.SkipWithError(error.c_str());
  }
}
BENCHMARK(BM_SynthLoad)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
  RegisterCorpusRenders();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
