// The time from a seek to the first note at its target, for a ten-minute
// dense song on the real clock: the walk from the song's start, the chase,
// the new stream and the scheduler's first send. The musical wait from the
// target to that note is not counted.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <vector>

#include "engine_harness.h"
#include "smf_bytes.h"

namespace {

using smf::Bytes;
using Clock = std::chrono::steady_clock;

constexpr int kDivision = 480;     // at 120 bpm: 960 ticks a second
constexpr int kTicks = 960 * 600;  // ten minutes
constexpr int kTracks = 16;

// Each track on its own channel: a note on or off every 12 ticks and a
// controller every 48, so 1600 messages a second, about a million in all.
Bytes DenseSong() {
  std::vector<Bytes> chunks;
  for (int t = 0; t < kTracks; ++t) {
    const auto channel = static_cast<uint8_t>(t);
    Bytes body;
    if (t == 0) body = {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20};
    body.insert(body.end(), {0x00, static_cast<uint8_t>(0xC0 | channel), channel});
    int last = 0;
    for (int tick = t; tick < kTicks; tick += 12) {
      const auto step = static_cast<uint8_t>(tick / 12);
      const Bytes delta = smf::Vlq(static_cast<uint32_t>(tick - last));
      body.insert(body.end(), delta.begin(), delta.end());
      const bool on = step % 2 == 0;
      body.insert(body.end(),
                  {static_cast<uint8_t>((on ? 0x90 : 0x80) | channel),
                   static_cast<uint8_t>(36 + (step / 2) % 48), static_cast<uint8_t>(on ? 100 : 0)});
      if (step % 4 == 0) {
        body.insert(body.end(), {0x00, static_cast<uint8_t>(0xB0 | channel), 11,
                                 static_cast<uint8_t>(step & 0x7F)});
      }
      last = tick;
    }
    chunks.push_back(smf::Track(body));
  }
  return smf::Smf(1, kDivision, chunks);
}

const midi::LoggedMessage* FirstNoteOn(const std::vector<midi::LoggedMessage>& messages) {
  for (const midi::LoggedMessage& m : messages) {
    if ((m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0) return &m;
  }
  return nullptr;
}

void SeekToFirstNote(benchmark::State& state) {
  harness::EngineHarness h(midi::ClockMode::Real);
  h.view.songsToPlay = 1 << 30;
  h.player.FileList = {h.Write(DenseSong())};
  if (h.player.PlayMidi(h.player.FileList.at(0)) != 0) {
    state.SkipWithError("the song does not play");
    return;
  }
  const double target = static_cast<double>(state.range(0));
  double walkSeconds = 0;
  for (auto _ : state) {
    h.logs[0]->clear();
    const Clock::time_point start = Clock::now();
    h.player.SeekTo(target);
    walkSeconds += std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<midi::LoggedMessage> sent;
    const midi::LoggedMessage* note = nullptr;
    while ((note = FirstNoteOn(sent = h.logs[0]->messages())) == nullptr) {
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    state.SetIterationTime(elapsed - static_cast<double>(note->due) * 1e-9);
    h.queue.Drain();  // the closed streams' notifications, and the next buffer
  }
  state.counters["SeekTo_ms"] =
      benchmark::Counter(walkSeconds * 1e3 / static_cast<double>(state.iterations()));
}
// The target in seconds.
BENCHMARK(SeekToFirstNote)
    ->Arg(0)->Arg(1)->Arg(60)->Arg(300)->Arg(540)->Arg(599)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
