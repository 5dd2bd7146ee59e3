// End-to-end figures of the dump mode, measured on the real binary:
// messages per second on the virtual clock, the load of a 10 MB song, and
// the real clock's lateness and CPU use on a dense song.
#include <benchmark/benchmark.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

namespace {

namespace fs = std::filesystem;

const fs::path kWork = fs::temp_directory_path() / "tavik-bench";

struct RunResult {
  std::vector<std::pair<long long, std::string>> lines;  // time, bytes (kept only when asked)
  long long messages = 0;
  double wallSeconds = 0;
  double cpuSeconds = 0;
  long maxRssKb = 0;
};

// Runs `tavik --dump args...`, reading its output through a pipe.
RunResult Dump(const std::vector<std::string>& args, bool keepLines) {
  std::vector<std::string> all = {TAVIK_BINARY, "--dump"};
  all.insert(all.end(), args.begin(), args.end());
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

  RunResult result;
  FILE* out = fdopen(pipeFds[0], "r");
  char line[4096];
  while (std::fgets(line, sizeof line, out)) {
    if (line[0] == '#') continue;
    ++result.messages;
    if (keepLines) {
      char* rest = nullptr;
      const long long t = std::strtoll(line, &rest, 10);
      result.lines.emplace_back(t, std::string(rest));
    }
  }
  std::fclose(out);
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

// A dense song from the generator beside this file, made once.
std::string Song(const std::string& name, double seconds, double rate) {
  fs::create_directories(kWork);
  const fs::path path = kWork / name;
  if (!fs::exists(path)) {
    std::ostringstream cmd;
    cmd << "/usr/bin/python3 " << BENCH_DIR << "/make_dense_song.py " << path << ' ' << seconds
        << ' ' << rate;
    if (std::system(cmd.str().c_str()) != 0) std::abort();
  }
  return path.string();
}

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

double Percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, static_cast<size_t>(p * static_cast<double>(v.size())))];
}

void BM_RealClockLateness(benchmark::State& state) {
  const std::string song = Song("dense-10s-7000.mid", 10, 7000);
  for (auto _ : state) {
    const RunResult ideal = Dump({song}, true);
    const RunResult real = Dump({"--realtime", song}, true);
    std::vector<double> lateMs;
    for (size_t i = 0; i < std::min(ideal.lines.size(), real.lines.size()); ++i)
      lateMs.push_back(static_cast<double>(real.lines[i].first - ideal.lines[i].first) / 1000.0);
    state.SetIterationTime(real.wallSeconds);
    state.counters["messages"] = static_cast<double>(real.messages);
    state.counters["late p50 ms"] = Percentile(lateMs, 0.50);
    state.counters["late p99 ms"] = Percentile(lateMs, 0.99);
    state.counters["late max ms"] = *std::max_element(lateMs.begin(), lateMs.end());
    state.counters["early max ms"] = -std::min(0.0, *std::min_element(lateMs.begin(), lateMs.end()));
    state.counters["CPU %"] = 100.0 * real.cpuSeconds / real.wallSeconds;
  }
}
BENCHMARK(BM_RealClockLateness)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
