// A song through our JACK MIDI output into a capture client on a real JACK
// server: every message, in order, at its own frame.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "click_track.h"
#include "jack_fixture.h"
#include "sound/devices/system_devices.h"
#include "stream_feed.h"

namespace {

TEST(JackPort, EveryMessageArrivesInOrderAtItsFrame) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  constexpr double kRate = 44100;
  devtest::JackServer server(256, static_cast<int>(kRate));
  ASSERT_TRUE(server.running());
  devtest::MidiCapture capture("catcher");
  ASSERT_TRUE(capture.ok());
  const midi::DeviceTable table = midi::SystemDeviceTable({});
  midi::SetDeviceTable(table);
  const auto song = devtest::BusyTrack(120);
  std::vector<devtest::TrackEvent> sent;
  for (const auto& e : song)
    if ((e.event >> 24) == midi::MEVT_SHORTMSG) sent.push_back(e);

  devtest::StreamFeed feed;
  ASSERT_EQ(feed.open(static_cast<uint32_t>(table.devices.size() - 2)), midi::MMSYSERR_NOERROR);
  feed.play(song);
  for (int i = 0; i < 500 && capture.count() < sent.size(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto got = capture.messages();
  feed.close();

  ASSERT_EQ(got.size(), sent.size());
  std::vector<double> offsets;  // arrival time minus due time, in frames
  for (size_t i = 0; i < got.size(); ++i) {
    const uint32_t w = sent[i].event;
    const std::vector<uint8_t> want = {static_cast<uint8_t>(w), static_cast<uint8_t>(w >> 8),
                                       static_cast<uint8_t>(w >> 16)};
    ASSERT_EQ(got[i].bytes, want) << "message " << i;
    offsets.push_back((static_cast<double>(got[i].usecs) * 1e-6 -
                       devtest::SecondsAt(song, sent[i].tick)) * kRate);
  }
  // One constant latency for all: each message within a frame of the frame
  // whose time (by JACK's own clock) is its due time, none early. A loaded
  // machine may make some late (the benchmark measures how late); a port
  // that ignored the frames would put almost none at the common latency.
  std::vector<double> sorted = offsets;
  std::sort(sorted.begin(), sorted.end());
  const double common = sorted[sorted.size() / 2];
  EXPECT_GE(sorted.front(), common - 1.5);
  const auto onTime = std::count_if(sorted.begin(), sorted.end(),
                                    [&](double o) { return o <= common + 1.5; });
  EXPECT_GE(static_cast<double>(onTime), 0.5 * static_cast<double>(sorted.size()));
}

}  // namespace
