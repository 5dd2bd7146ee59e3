// Song bytes loaded with PlayMidi and played to their end on the synchronous
// clock into an event log: at the tempo rate 10 %, 100 % or 200 %, as a
// single song that repeats or as a playlist of two entries. Afterwards the
// result code is one of PlayMidi's, no buffer went missing and no note is
// left sounding.
//
// The synchronous clock sends each buffer inside the call that hands it
// over, so nothing waits and no thread starts; every buffer-done call is
// posted before the engine's call returns, and an empty queue means playback
// is stuck. Each input plays in the one of the six ways its size picks,
// which byte mutations leave as it was; the regression test plays all six.
#include <QString>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine_harness.h"

namespace {

constexpr int kTempos[] = {10, 100, 200};
constexpr int kSongsPerPlay = 2;     // a repeat, or the playlist's second entry
constexpr int kMaxBuffers = 300;  // a long song is stopped after this many

// One harness for the run; its player plays every input.
harness::EngineHarness& TheHarness() {
  static harness::EngineHarness h(midi::ClockMode::Synchronous);
  return h;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_song: %s\n", what.c_str());
  std::abort();
}

void Play(harness::EngineHarness& h, const QString& path, int tempo, bool repeat) {
  h.logs[0]->clear();
  h.view = harness::TestView{};
  h.view.tempo = tempo;
  h.view.songsToPlay = kSongsPerPlay;
  const int32_t code = h.PlayList(repeat ? QStringList{path} : QStringList{path, path});
  if (code < 0 || code > 9) Fail("PlayMidi gave " + std::to_string(code));
  const bool plays = code == 0 || code == 5 || code == 6;
  for (int buffers = 0; plays && !h.view.idle && buffers < kMaxBuffers; ++buffers) {
    if (!h.NextBuffer(std::chrono::milliseconds(0))) Fail("no buffer came back: playback is stuck");
  }
  h.Stop();
  const std::string hanging = h.Hanging();
  if (!hanging.empty()) Fail(hanging + " after the stop");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  harness::EngineHarness& h = TheHarness();
  const QString path = h.Write(std::vector<uint8_t>(data, data + size));
  const size_t way = size % 6;
  Play(h, path, kTempos[way % 3], way < 3);
  return 0;
}
