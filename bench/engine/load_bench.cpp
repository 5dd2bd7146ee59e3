// PlayMidi on a 10 MB song file and on a black-MIDI song of 2000 tracks and
// 10 million notes: reading, checking and the first buffer, on the event-log
// device; peak memory of the process alongside.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFileInfo>
#include <cstdlib>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "smf_bytes.h"

namespace {

// 16 tracks of note-ons and note-offs one tick apart in running status.
smf::Bytes TenMegabyteSong() {
  constexpr int kTracks = 16;
  constexpr int kEventsPerTrack = 10'000'000 / kTracks / 3;  // three bytes an event
  std::vector<smf::Bytes> chunks;
  for (int t = 0; t < kTracks; ++t) {
    smf::Bytes body = {0x00, 0x90};
    for (int i = 0; i < kEventsPerTrack; ++i) {
      body.insert(body.end(), {static_cast<uint8_t>(i == 0 ? 0 : 1),
                               static_cast<uint8_t>(0x30 + (i / 2) % 32),
                               static_cast<uint8_t>(i % 2 ? 0 : 0x64)});
    }
    chunks.push_back(smf::Track(body));
  }
  return smf::Smf(1, 480, chunks);
}

void MeasureLoad(benchmark::State& state, harness::EngineHarness& rig, const QString& path) {
  rig.player.FileList = {path};
  rig.player.DeviceIndex = 1;
  for (auto _ : state) {
    if (rig.player.PlayMidi(path) != 0) std::abort();
    state.PauseTiming();
    rig.Stop();
    rig.logs[0]->clear();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
  state.counters["peak RSS MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LoadTenMegabytes(benchmark::State& state) {
  harness::EngineHarness rig;  // nothing here waits for a buffer to come back
  MeasureLoad(state, rig, rig.Write(TenMegabyteSong(), QStringLiteral("big.mid")));
}
BENCHMARK(LoadTenMegabytes)->Unit(benchmark::kMillisecond);

void LoadBlackSong(benchmark::State& state) {
  harness::EngineHarness rig;
  const QString path = rig.dir.filePath(QStringLiteral("black.mid"));
  const QString maker = QStringLiteral(BLACK_SONG_MAKER " ") + path;
  if (std::system(maker.toLocal8Bit().constData()) != 0) std::abort();
  MeasureLoad(state, rig, path);
}
BENCHMARK(LoadBlackSong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
