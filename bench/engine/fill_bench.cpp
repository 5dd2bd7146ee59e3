// FillStreamBuffer over dense songs held in memory, with no stream open: the
// hand-over is refused at once, so only the builder is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_load.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// Every case plays this many events, whatever its number of tracks.
constexpr int kEvents = 1 << 22;

// tracks tracks of notes, each event one tick after the last, in running
// status, chords of chord notes per tick; every track ends with end-of-track.
// All tracks play the same ticks, so each tick is a tie of all of them.
QByteArray DenseSong(int tracks, int ticks, int chord) {
  Bytes song = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  song.insert(song.end(), {static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks), 0x01,
                           0xE0});
  for (int t = 0; t < tracks; ++t) {
    Bytes body = {0x00, static_cast<uint8_t>(0x90 | (t & 0x0F)), 0x3C, 0x64};
    for (int tick = 0; tick < ticks; ++tick) {
      for (int n = 0; n < chord; ++n) {
        body.insert(body.end(), {static_cast<uint8_t>(n == 0 ? 1 : 0),
                                 static_cast<uint8_t>(0x30 + n + (tick & 0x0F)),
                                 static_cast<uint8_t>(tick & 1 ? 0 : 0x64)});
      }
    }
    body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
    song.insert(song.end(), {'M', 'T', 'r', 'k'});
    Put32(song, static_cast<uint32_t>(body.size()));
    song.insert(song.end(), body.begin(), body.end());
  }
  return QByteArray(reinterpret_cast<const char*>(song.data()), static_cast<qsizetype>(song.size()));
}

// The state PlayMidi leaves before its first fill, minus the stream. The
// song repeats, so the fills never run out.
void Load(const QByteArray& song) {
  Mdl_Midi::PlayerState& s = Mdl_Midi::State();
  s.SongData = song;
  if (Mdl_Midi::CheckHeader(s) != 0 || Mdl_Midi::WalkTracks(s) != 0) std::abort();
  s.StreamBuf.assign(Mdl_Midi::kStreamBufSize, 0);
  s.StreamHdr.lpData = s.StreamBuf.data();
  s.StreamHdr.dwBufferLength = Mdl_Midi::kStreamBufSize;
  s.hStream = 0;
  s.Playing = true;
  s.LoopOne = true;
  s.Looped = false;
  s.CurTrack = 0;
  s.SentTicks = 0;
  s.Merge.Start(s.TrackWait);
  s.TempoRate = 1.0f;
}

void FillDense(benchmark::State& state) {
  const int tracks = static_cast<int>(state.range(0));
  const int chord = static_cast<int>(state.range(1));
  Load(DenseSong(tracks, kEvents / tracks / chord, chord));
  int64_t events = 0;
  for (auto _ : state) {
    Mdl_Midi::FillStreamBuffer();
    events += Mdl_Midi::State().StreamHdr.dwBytesRecorded / 12;
  }
  state.counters["events/s"] = benchmark::Counter(static_cast<double>(events),
                                                  benchmark::Counter::kIsRate);
}
// {tracks, notes per tick}
BENCHMARK(FillDense)
    ->Args({1, 1})
    ->Args({16, 1})
    ->Args({1024, 1})
    ->Args({16384, 1})
    ->Args({65535, 1})
    ->Args({16, 4})
    ->Args({1, 8});

}  // namespace

BENCHMARK_MAIN();
