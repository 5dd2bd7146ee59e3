// End-to-end figures of the dump mode, measured on the real binary:
// messages per second on the virtual clock, the load of a 10 MB song, songs
// of many tracks against few with the same messages, a black-MIDI song, and
// the real clock's lateness and CPU use on a dense song; and three of them
// against the least a program can do there (BM_Limit_*).
// TAVIK_BENCH_BINARY names another build's tavik to measure instead, so that
// an older one runs the same songs in the same sitting; TAVIK_BENCH_BEFORE
// names one more, which the limit rows measure in the same rounds.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kWork = fs::temp_directory_path() / "tavik-bench";

struct RunResult {
  std::vector<long long> times;  // of each message, in microseconds (kept only when asked)
  long long messages = 0;
  double firstMessageSeconds = 0;  // from the start to the first message line read
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long maxRssKb = 0;
};

std::string Binary() {
  const char* other = std::getenv("TAVIK_BENCH_BINARY");
  return other != nullptr && *other != '\0' ? other : TAVIK_BINARY;
}

// Runs a program that writes dump lines, reading its output through a pipe.
RunResult Run(std::vector<std::string> all, bool keepTimes) {
  std::vector<char*> argv;
  for (auto& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);

  int pipeFds[2];
  if (pipe(pipeFds) != 0) std::abort();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  const auto start = std::chrono::steady_clock::now();
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) std::abort();
  close(pipeFds[1]);

  // Read in large blocks: a reader slower than the program would be what
  // the figures measure.
  RunResult result;
  std::string text;
  std::vector<char> block(1 << 16);
  ssize_t got = 0;
  while ((got = read(pipeFds[0], block.data(), block.size())) > 0) {
    text.append(block.data(), static_cast<size_t>(got));
    size_t begin = 0;
    for (size_t end = 0; (end = text.find('\n', begin)) != std::string::npos; begin = end + 1) {
      if (text[begin] == '#') continue;
      if (result.messages++ == 0) {
        result.firstMessageSeconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
      }
      if (keepTimes) result.times.push_back(std::strtoll(text.c_str() + begin, nullptr, 10));
    }
    text.erase(0, begin);
  }
  close(pipeFds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  result.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                      static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  result.maxRssKb = usage.ru_maxrss;
  posix_spawn_file_actions_destroy(&actions);
  return result;
}

// Runs `binary --dump args...`.
RunResult DumpWith(const std::string& binary, const std::vector<std::string>& args,
                   bool keepTimes) {
  std::vector<std::string> all = {binary, "--dump"};
  all.insert(all.end(), args.begin(), args.end());
  return Run(std::move(all), keepTimes);
}

RunResult Dump(const std::vector<std::string>& args, bool keepTimes) {
  return DumpWith(Binary(), args, keepTimes);
}

// A song made once: maker, then the song's path, then args.
std::string Made(const std::string& name, const std::string& maker, const std::string& args) {
  fs::create_directories(kWork);
  const fs::path path = kWork / name;
  const std::string cmd = maker + ' ' + path.string() + ' ' + args;
  if (!fs::exists(path) && std::system(cmd.c_str()) != 0) std::abort();
  return path.string();
}

// A dense song from the generator beside this file.
std::string Song(const std::string& name, double seconds, double rate, int tracks = 16) {
  std::ostringstream args;
  args << seconds << ' ' << rate << ' ' << tracks;
  return Made(name, std::string("/usr/bin/python3 ") + BENCH_DIR + "/make_dense_song.py",
              args.str());
}

// 2000 tracks, 10 million notes: about 60 MB.
std::string BlackSong() { return Made("black-2000.mid", BLACK_SONG_MAKER, "2000 10000000"); }

void BM_DumpVirtualClock(benchmark::State& state) {
  const std::string song = Song("dense-60s.mid", 60, 40000);  // 2.4 million messages
  long long messages = 0;
  for (auto _ : state) {
    const RunResult r = Dump({song}, false);
    messages += r.messages;
    state.SetIterationTime(r.wallSeconds);
  }
  state.counters["messages/s"] = benchmark::Counter(static_cast<double>(messages),
                                                    benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DumpVirtualClock)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Load10MBSong(benchmark::State& state) {
  const std::string song = Song("big-10MB.mid", 300, 8700);
  for (auto _ : state) {
    const RunResult r = Dump({song}, false);
    state.SetIterationTime(r.wallSeconds);
    state.counters["file MB"] = static_cast<double>(fs::file_size(song)) / 1e6;
    state.counters["messages"] = static_cast<double>(r.messages);
    state.counters["peak RSS MB"] = static_cast<double>(r.maxRssKb) / 1024.0;
  }
}
BENCHMARK(BM_Load10MBSong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// About 262 000 messages in 16 tracks and in 65 534: the time of a dump
// grows with the messages, not with the tracks.
void BM_DumpManyTracks(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const std::string song = Song("tracks-" + std::to_string(tracks) + ".mid", 10, 26214, tracks);
  for (auto _ : state) {
    const RunResult r = Dump({song}, false);
    state.SetIterationTime(r.wallSeconds);
    state.counters["messages"] = static_cast<double>(r.messages);
    state.counters["messages/s"] = static_cast<double>(r.messages) / r.wallSeconds;
  }
}
BENCHMARK(BM_DumpManyTracks)->Arg(16)->Arg(65534)->UseManualTime()->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_DumpBlackSong(benchmark::State& state) {
  const std::string song = BlackSong();
  for (auto _ : state) {
    const RunResult r = Dump({song}, false);
    state.SetIterationTime(r.wallSeconds);
    state.counters["file MB"] = static_cast<double>(fs::file_size(song)) / 1e6;
    state.counters["messages"] = static_cast<double>(r.messages);
    state.counters["messages/s"] = static_cast<double>(r.messages) / r.wallSeconds;
    state.counters["peak RSS MB"] = static_cast<double>(r.maxRssKb) / 1024.0;
  }
}
BENCHMARK(BM_DumpBlackSong)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

// How late each message of a real-clock run is against the virtual clock's.
std::vector<double> LatenessMs(const RunResult& ideal, const RunResult& real) {
  std::vector<double> lateMs;
  for (size_t i = 0; i < std::min(ideal.times.size(), real.times.size()); ++i)
    lateMs.push_back(static_cast<double>(real.times[i] - ideal.times[i]) / 1000.0);
  if (lateMs.empty()) lateMs.push_back(0);
  return lateMs;
}

std::string DenseSong() { return Song("dense-10s-7000.mid", 10, 7000); }
std::string ManyTracksSong() { return Song("tracks-65534.mid", 10, 26214, 65534); }

void BM_RealClockLateness(benchmark::State& state, std::string (*makeSong)()) {
  const std::string song = makeSong();
  for (auto _ : state) {
    const RunResult ideal = Dump({song}, true);
    const RunResult real = Dump({"--realtime", song}, true);
    const std::vector<double> lateMs = LatenessMs(ideal, real);
    state.SetIterationTime(real.wallSeconds);
    state.counters["messages"] = static_cast<double>(real.messages);
    state.counters["late p50 ms"] = Percentile(lateMs, 0.50);
    state.counters["late p99 ms"] = Percentile(lateMs, 0.99);
    state.counters["late max ms"] = *std::max_element(lateMs.begin(), lateMs.end());
    state.counters["early max ms"] = -std::min(0.0, *std::min_element(lateMs.begin(), lateMs.end()));
    state.counters["CPU %"] = 100.0 * real.cpuSeconds / real.wallSeconds;
    state.counters["CPU s per M messages"] =
        real.cpuSeconds / (static_cast<double>(real.messages) / 1e6);
  }
}
BENCHMARK_CAPTURE(BM_RealClockLateness, dense, DenseSong)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RealClockLateness, many_tracks, ManyTracksSong)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK_CAPTURE(BM_RealClockLateness, black, BlackSong)
    ->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

// The rows measured against a limit, a program that does only the
// unavoidable part of the work. Each round runs the limit, then tavik, then
// the TAVIK_BENCH_BEFORE binary if one is named, so that the load of a
// shared machine falls on all of them alike; the counters are the medians of
// the rounds and each one's ratio to the limit's.
using Figure = std::function<double(const std::string& binary)>;

void AgainstLimit(benchmark::State& state, const std::function<double()>& limit,
                  const Figure& tavik) {
  const char* before = std::getenv("TAVIK_BENCH_BEFORE");
  const bool withBefore = before != nullptr && *before != '\0';
  std::vector<double> limits, nows, befores;
  for (auto _ : state) {
    limits.push_back(limit());
    nows.push_back(tavik(Binary()));
    if (withBefore) befores.push_back(tavik(before));
  }
  const double limitMedian = Percentile(limits, 0.5);
  state.counters["limit"] = limitMedian;
  state.counters["tavik"] = Percentile(nows, 0.5);
  state.counters["ratio"] = Percentile(nows, 0.5) / limitMedian;
  if (withBefore) {
    state.counters["before"] = Percentile(befores, 0.5);
    state.counters["before ratio"] = Percentile(befores, 0.5) / limitMedian;
  }
}

// 2000 tracks striking together every 25 ms for 20 s: 3.2 million messages,
// 2000 at each moment.
std::string TogetherSong() {
  return Made("black-together-2000.mid", BLACK_SONG_MAKER, "2000 1600000 together");
}
const std::vector<std::string> kTogetherLimit = {DUMP_LIMIT, "2000", "1600", "12500"};

// Milliseconds of a whole dump, against hand-formatting as many lines.
void BM_Limit_BlackDump(benchmark::State& state) {
  const std::string song = TogetherSong();
  AgainstLimit(
      state, [] { return Run(kTogetherLimit, false).wallSeconds * 1e3; },
      [&song](const std::string& binary) { return DumpWith(binary, {song}, false).wallSeconds * 1e3; });
}
BENCHMARK(BM_Limit_BlackDump)->Iterations(7)->Unit(benchmark::kMillisecond);

// The 99th percentile of lateness on the real clock in milliseconds, against
// a loop that wakes once per moment and formats and writes its lines.
void BM_Limit_BlackRealtime(benchmark::State& state) {
  const std::string song = TogetherSong();
  std::vector<std::string> limitRealtime = kTogetherLimit;
  limitRealtime.insert(limitRealtime.begin() + 1, "--realtime");
  const RunResult limitIdeal = Run(kTogetherLimit, true);
  std::map<std::string, RunResult> ideals;
  AgainstLimit(
      state,
      [&] { return Percentile(LatenessMs(limitIdeal, Run(limitRealtime, true)), 0.99); },
      [&](const std::string& binary) {
        if (!ideals.contains(binary)) ideals[binary] = DumpWith(binary, {song}, true);
        return Percentile(LatenessMs(ideals[binary], DumpWith(binary, {"--realtime", song}, true)),
                          0.99);
      });
}
BENCHMARK(BM_Limit_BlackRealtime)->Iterations(3)->Unit(benchmark::kMillisecond);

// Milliseconds from the start of `--dump --start 570` of a ten-minute
// 16-track song (1.2 million messages) to its first message, against
// reading the file and walking all its events.
void BM_Limit_Seek(benchmark::State& state) {
  const std::string song = Song("dense-600s-2000.mid", 600, 2000);
  AgainstLimit(
      state, [&song] { return Run({WALK_LIMIT, song}, false).wallSeconds * 1e3; },
      [&song](const std::string& binary) {
        return DumpWith(binary, {"--start", "570", song}, false).firstMessageSeconds * 1e3;
      });
}
BENCHMARK(BM_Limit_Seek)->Iterations(9)->Unit(benchmark::kMillisecond);

// The part of every row above that is the program's start: milliseconds to
// the first message of a one-second song of one track, against walking it.
void BM_Limit_Start(benchmark::State& state) {
  const std::string song = Song("short-1s-1.mid", 1, 20, 1);
  AgainstLimit(
      state, [&song] { return Run({WALK_LIMIT, song}, false).wallSeconds * 1e3; },
      [&song](const std::string& binary) {
        return DumpWith(binary, {song}, false).firstMessageSeconds * 1e3;
      });
}
BENCHMARK(BM_Limit_Start)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
