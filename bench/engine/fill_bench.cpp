// FillStreamBuffer over dense songs held in memory, with no stream open: the
// hand-over is refused at once, so only the builder is measured.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_load.h"
#include "engine_harness.h"
#include "smf_bytes.h"

namespace {

using smf::Bytes;

// Every case plays this many events, whatever its number of tracks.
constexpr int kEvents = 1 << 22;

// tracks tracks of notes, each event one tick after the last, in running
// status, chords of chord notes per tick; every track ends with end-of-track.
// All tracks play the same ticks, so each tick is a tie of all of them.
QByteArray DenseSong(int tracks, int ticks, int chord) {
  std::vector<Bytes> chunks;
  for (int t = 0; t < tracks; ++t) {
    Bytes body = {0x00, static_cast<uint8_t>(0x90 | (t & 0x0F)), 0x3C, 0x64};
    for (int tick = 0; tick < ticks; ++tick) {
      for (int n = 0; n < chord; ++n) {
        body.insert(body.end(), {static_cast<uint8_t>(n == 0 ? 1 : 0),
                                 static_cast<uint8_t>(0x30 + n + (tick & 0x0F)),
                                 static_cast<uint8_t>(tick & 1 ? 0 : 0x64)});
      }
    }
    chunks.push_back(smf::Track(body));
  }
  const Bytes song = smf::Smf(1, 480, chunks);
  return QByteArray(reinterpret_cast<const char*>(song.data()), static_cast<qsizetype>(song.size()));
}

// The state PlayMidi leaves before its first fill, minus the stream. The
// song repeats, so the fills never run out.
void Load(Mdl_Midi::Player& player, const QByteArray& song) {
  Mdl_Midi::PlayerState& s = StateOf(player);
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
  harness::TestView view;
  Mdl_Midi::Player player(view, midi::Streams());
  const int tracks = static_cast<int>(state.range(0));
  const int chord = static_cast<int>(state.range(1));
  Load(player, DenseSong(tracks, kEvents / tracks / chord, chord));
  int64_t events = 0;
  for (auto _ : state) {
    player.FillStreamBuffer();
    events += StateOf(player).StreamHdr.dwBytesRecorded / 12;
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
