// PlayMidi on a 10 MB song file and on a black-MIDI song of 2000 tracks and
// 10 million notes: reading, checking and the first buffer, on the event-log
// device; peak memory of the process alongside.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstdlib>
#include <memory>

#include "engine/mdl_midi.h"
#include "engine/shared_state.h"
#include "platform/midi/event_log_device.h"
#include "platform/midi/manual_queue.h"

namespace {

void Put32(QByteArray& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.append(static_cast<char>(v >> shift));
}

// 16 tracks of note-ons and note-offs one tick apart in running status.
QByteArray TenMegabyteSong() {
  constexpr int kTracks = 16;
  constexpr int kEventsPerTrack = 10'000'000 / kTracks / 3;  // three bytes an event
  QByteArray song("MThd\0\0\0\6\0\1\0\x10\x01\xE0", 14);
  for (int t = 0; t < kTracks; ++t) {
    QByteArray body("\0\x90", 2);
    for (int i = 0; i < kEventsPerTrack; ++i) {
      body.append(static_cast<char>(i == 0 ? 0 : 1));
      body.append(static_cast<char>(0x30 + (i / 2) % 32));
      body.append(static_cast<char>(i % 2 ? 0 : 0x64));
    }
    body.append("\0\xFF\x2F\0", 4);
    song.append("MTrk");
    Put32(song, static_cast<uint32_t>(body.size()));
    song.append(body);
  }
  return song;
}

void MeasureLoad(benchmark::State& state, const QString& path) {
  midi::ManualQueue queue;  // nothing here waits for a buffer to come back
  midi::SetNotifyQueue(&queue);
  midi::SetClockMode(midi::ClockMode::Virtual);
  midi::SetDeviceTable(midi::EventLogTable(std::make_shared<midi::EventLog>(
      [](midi::StreamNanos, const uint8_t*, size_t) {})));
  FileList = {path};
  DeviceIndex = 1;
  for (auto _ : state) {
    if (Mdl_Midi::PlayMidi(path) != 0) std::abort();
    state.PauseTiming();
    Mdl_Midi::StopPlay();
    queue.Drain();
    state.ResumeTiming();
  }
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["file MB"] = static_cast<double>(QFileInfo(path).size()) / 1e6;
  state.counters["peak RSS MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void LoadTenMegabytes(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("big.mid"));
  QFile file(path);
  if (!file.open(QIODevice::WriteOnly) || file.write(TenMegabyteSong()) < 0) std::abort();
  file.close();
  MeasureLoad(state, path);
}
BENCHMARK(LoadTenMegabytes)->Unit(benchmark::kMillisecond);

void LoadBlackSong(benchmark::State& state) {
  QTemporaryDir dir;
  const QString path = dir.filePath(QStringLiteral("black.mid"));
  const QString maker = QStringLiteral(BLACK_SONG_MAKER " ") + path;
  if (std::system(maker.toLocal8Bit().constData()) != 0) std::abort();
  MeasureLoad(state, path);
}
BENCHMARK(LoadBlackSong)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
