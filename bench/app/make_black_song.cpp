// Writes a black-MIDI song for the benchmarks: thousands of tracks of short
// notes on a common grid, so that most ticks carry events of many tracks.
//
// make_black_song OUT [TRACKS] [NOTES] [together]
// TRACKS (default 2000, at most 65535) share NOTES notes (default 10 million).
// 480 ticks a quarter at 120 bpm; each note lasts 12, 24 or 36 ticks and is
// followed by a rest of 0 or 12 ticks; every message but a track's first is
// in running status, its note-off a note-on of velocity 0. With `together`
// every track strikes at once instead: a note of 12 ticks every 24 (25 ms),
// so each moment carries one message of every track. The output depends on
// the arguments alone.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "smf_bytes.h"

namespace {

using smf::Bytes;

// A fixed generator, so the song is the same with every standard library.
class SplitMix {
 public:
  explicit SplitMix(uint64_t seed) : state_(seed) {}
  uint32_t Next(uint32_t bound) {
    uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return static_cast<uint32_t>((z ^ (z >> 31)) % bound);
  }

 private:
  uint64_t state_;
};

void Put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

Bytes TrackChunk(int index, long notes, bool together) {
  SplitMix rng(static_cast<uint64_t>(index) + 1);
  Bytes body;
  body.reserve(static_cast<size_t>(notes) * 6 + 16);
  if (index == 0) body.insert(body.end(), {0x00, 0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20});
  uint32_t rest = together ? 0 : 12 * rng.Next(8);  // else the tracks start at different ticks
  for (long i = 0; i < notes; ++i) {
    const auto key = static_cast<uint8_t>(21 + rng.Next(88));
    smf::AppendVlq(body, rest);
    if (i == 0) body.push_back(static_cast<uint8_t>(0x90 | (index % 16)));
    body.insert(body.end(), {key, static_cast<uint8_t>(1 + rng.Next(127))});
    smf::AppendVlq(body, together ? 12 : 12 * (1 + rng.Next(3)));
    body.insert(body.end(), {key, 0x00});
    rest = together ? 12 : 12 * rng.Next(2);
  }
  body.insert(body.end(), {0x00, 0xFF, 0x2F, 0x00});
  Bytes chunk = {'M', 'T', 'r', 'k'};
  Put32(chunk, static_cast<uint32_t>(body.size()));
  chunk.insert(chunk.end(), body.begin(), body.end());
  return chunk;
}

}  // namespace

int main(int argc, char** argv) {
  const bool together = argc == 5 && std::string(argv[4]) == "together";
  if (argc < 2 || argc > 5 || (argc == 5 && !together)) {
    std::fprintf(stderr, "usage: make_black_song OUT [TRACKS] [NOTES] [together]\n");
    return 2;
  }
  const long tracks = argc > 2 ? std::strtol(argv[2], nullptr, 10) : 2000;
  const long notes = argc > 3 ? std::strtol(argv[3], nullptr, 10) : 10'000'000;
  if (tracks < 1 || tracks > 65535 || notes < tracks) {
    std::fprintf(stderr, "make_black_song: 1 to 65535 tracks, at least one note each\n");
    return 2;
  }
  FILE* out = std::fopen(argv[1], "wb");
  if (!out) {
    std::perror(argv[1]);
    return 1;
  }
  Bytes header = {'M', 'T', 'h', 'd', 0, 0, 0, 6, 0, 1};
  header.insert(header.end(), {static_cast<uint8_t>(tracks >> 8), static_cast<uint8_t>(tracks),
                               0x01, 0xE0});
  bool ok = std::fwrite(header.data(), 1, header.size(), out) == header.size();
  for (long t = 0; t < tracks && ok; ++t) {
    const long share = notes / tracks + (t < notes % tracks ? 1 : 0);
    const Bytes chunk = TrackChunk(static_cast<int>(t), share, together);
    ok = std::fwrite(chunk.data(), 1, chunk.size(), out) == chunk.size();
  }
  if (std::fclose(out) != 0 || !ok) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
