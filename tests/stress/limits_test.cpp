// Songs at the limits of the file format: 65535 tracks, 100 MB of events, a
// header of 65535 tracks with no data, a million events one tick apart. Each
// loads and plays to its end on the virtual clock, or fails with its code,
// within bounded memory. The time and peak memory of each are printed; they
// are figures, not checks.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <utility>
#include <string>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "song_maker.h"

namespace stress {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int64_t kMB = 1 << 20;

// Peak resident memory since the last ResetPeak, in bytes.
int64_t PeakRss() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stoll(line.substr(6)) * 1024;
  }
  return -1;
}
void ResetPeak() { std::ofstream("/proc/self/clear_refs") << "5"; }

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Outcome {
  int32_t code = 0;
  int64_t messages = 0;
  int64_t peak = 0;
};

// Loads and plays the song once through; nothing is kept of what is sent.
// The song's bytes are let go once written, so the peak is the player's.
Outcome LoadAndPlay(const char* name, songs::Bytes song) {
  std::atomic<int64_t> messages{0};
  harness::EngineHarness rig(midi::ClockMode::Virtual);
  rig.logs[0] = std::make_shared<midi::EventLog>(
      [&messages](midi::StreamNanos, const uint8_t*, size_t) { messages.fetch_add(1); });
  midi::SetDeviceTable(midi::EventLogTable(rig.logs[0]));
  rig.view.songsToPlay = 1;
  const QString path = rig.Write(song, "limit.mid");
  const qint64 size = QFileInfo(path).size();
  songs::Bytes().swap(song);
  ResetPeak();
  const Clock::time_point start = Clock::now();
  Outcome out;
  out.code = rig.PlayList({path});
  const Clock::time_point loaded = Clock::now();
  if (out.code == 0) {
    EXPECT_TRUE(rig.RunToIdle(1000000, std::chrono::seconds(30))) << name;
  }
  rig.Stop();
  const Clock::time_point played = Clock::now();
  out.messages = messages.load();
  out.peak = PeakRss();
  std::printf("[ limits ] %s: %.1f MB file, code %d, load %.0f ms, play %.0f ms, %lld messages, "
              "peak RSS %.0f MB\n",
              name, double(size) / kMB, out.code, Ms(loaded - start), Ms(played - loaded),
              static_cast<long long>(out.messages), double(out.peak) / kMB);
  EXPECT_LT(out.peak, 300 * kMB + 3 * size) << name;
  return out;
}

TEST(Limits, SongOf65535Tracks) {
  std::vector<songs::Bytes> tracks;
  for (uint32_t k = 0; k < 65535; ++k) tracks.push_back(songs::NoteTrack(uint8_t(k % 16), 1, 1 + k % 997));
  const Outcome out = LoadAndPlay("65535 tracks", songs::Smf(1, 96, tracks));
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.messages, 2 * 65535);
}

TEST(Limits, SongOf100MB) {
  songs::Bytes song;
  {
    std::vector<songs::Bytes> tracks;
    for (uint8_t k = 0; k < 16; ++k) tracks.push_back(songs::NoteTrack(k, 1092267, 1));  // 6.25 MB a track
    song = songs::Smf(1, 96, tracks);
  }
  ASSERT_GE(song.size(), size_t(100 * kMB));
  const Outcome out = LoadAndPlay("100 MB", std::move(song));
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.messages, 16 * 2 * 1092267);
}

TEST(Limits, HeaderOf65535TracksWithNoData) {
  const Outcome out = LoadAndPlay("65535 tracks, no data", songs::Header(1, 65535, 96));
  EXPECT_EQ(out.code, 8);
  EXPECT_EQ(out.messages, 0);
}

TEST(Limits, TrackOfAMillionEventsOneTickApart) {
  const Outcome out = LoadAndPlay("a million events", songs::Smf(0, 96, {songs::NoteTrack(0, 500000, 1)}));
  EXPECT_EQ(out.code, 0);
  EXPECT_EQ(out.messages, 1000000);
}

}  // namespace
}  // namespace stress
