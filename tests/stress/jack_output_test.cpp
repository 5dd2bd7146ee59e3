// The player through our JACK MIDI output into a capture client on a real
// JACK server: nothing lost under bursts, nothing left sounding after Stop,
// one client for the run, and a target port that goes away is a lost device.
#include <gtest/gtest.h>

#include <jack/jack.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/player_record.h"
#include "engine_harness.h"
#include "jack_fixture.h"
#include "song_maker.h"
#include "sound/devices/system_devices.h"

namespace stress {
namespace {

using namespace std::chrono_literals;
using Bytes = std::vector<uint8_t>;

// What jack_evmon reports, counted: clients and ports registered or gone,
// connections made or broken.
class GraphEvents {
 public:
  GraphEvents() {
    jack_status_t status{};
    client_ = jack_client_open("evmon", JackNoStartServer, &status);
    if (!client_) return;
    jack_set_client_registration_callback(
        client_, [](const char*, int, void* self) { Count(self); }, this);
    jack_set_port_registration_callback(
        client_, [](jack_port_id_t, int, void* self) { Count(self); }, this);
    jack_set_port_connect_callback(
        client_, [](jack_port_id_t, jack_port_id_t, int, void* self) { Count(self); }, this);
    jack_activate(client_);
  }
  ~GraphEvents() {
    if (client_) jack_client_close(client_);
  }
  bool ok() const { return client_ != nullptr; }
  int take() { return count_.exchange(0); }

 private:
  static void Count(void* self) { static_cast<GraphEvents*>(self)->count_.fetch_add(1); }
  jack_client_t* client_ = nullptr;
  std::atomic<int> count_{0};
};

// A player on the real clock with the system's devices, its choice the
// capture client's input. One server for them all: the run's JACK output
// stays from test to test, as it does in a run.
class JackOutputTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (devtest::JackdInstalled()) server = new devtest::JackServer(256);
  }
  static void TearDownTestSuite() {
    delete server;
    server = nullptr;
  }
  void SetUp() override {
    if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
    ASSERT_TRUE(server->running());
    ChooseCapture();
  }
  void TearDown() override { rig.Stop(); }

  void ChooseCapture() {
    capture = std::make_unique<devtest::MidiCapture>("catcher", 1 << 20);
    ASSERT_TRUE(capture->ok());
    const midi::DeviceTable table = midi::SystemDeviceTable({});
    rig.player.DeviceIndex = 0;
    for (size_t k = 0; k < table.devices.size(); ++k) {
      if (table.devices[k].name == "JACK " + capture->portName())
        rig.player.DeviceIndex = static_cast<int>(k) + 1;
    }
    ASSERT_GT(rig.player.DeviceIndex, 0) << "the capture's port is not listed";
    midi::SetDeviceTable(table);
  }

  // What the song sends when played from startSeconds, as the dump has it:
  // the same player on the virtual clock, into an event log that keeps its
  // state as a port does (so a chase puts back the same).
  std::vector<Bytes> Dumped(const QString& path, double startSeconds) {
    std::vector<Bytes> out;
    {
      harness::EngineHarness dump(midi::ClockMode::Synchronous);
      dump.view.songsToPlay = 1;
      dump.player.DeviceIndex = 2;
      dump.player.FileList = {path};
      EXPECT_EQ(dump.player.PlayMidi(path, startSeconds), 0);
      EXPECT_TRUE(dump.RunToIdle());
      dump.Stop();
      for (const midi::LoggedMessage& m : dump.logs[1]->messages()) out.push_back(m.bytes);
    }
    // The service's settings are the process's: the rig's come back.
    midi::SetNotifyQueue(&rig.queue);
    midi::SetClockMode(midi::ClockMode::Real);
    midi::SetDeviceTable(midi::SystemDeviceTable({}));
    return out;
  }

  std::vector<Bytes> Captured(size_t from = 0) const {
    std::vector<Bytes> out;
    const auto got = capture->messages();
    for (size_t i = from; i < got.size(); ++i) out.push_back(got[i].bytes);
    return out;
  }

  // Waits until the capture has had nothing new for a while.
  void WaitForQuiet() {
    size_t seen = SIZE_MAX;
    for (int i = 0; i < 200 && capture->count() != seen; ++i) {
      seen = capture->count();
      rig.RunFor(100ms);
    }
  }

  static devtest::JackServer* server;  // owned
  harness::EngineHarness rig{midi::ClockMode::Real};
  std::unique_ptr<devtest::MidiCapture> capture;
};

devtest::JackServer* JackOutputTest::server = nullptr;

// A black-MIDI burst: a note on each track, all at once on the same ticks,
// every half second, on all sixteen channels: thousands of messages in one
// period, and notes sounding most of the time. With pedal, each channel's
// sustain pedal goes down first.
Bytes BurstSong(int tracks, int chords, bool pedal = false) {
  std::vector<Bytes> chunks;
  if (pedal) {
    songs::Track pedals;
    for (uint8_t channel = 0; channel < 16; ++channel)
      pedals.Event(0, {static_cast<uint8_t>(0xB0 | channel), 64, 127});
    chunks.push_back(pedals.Chunk());
  }
  for (int t = 0; t < tracks; ++t) {
    songs::Track track;
    if (t == 0) track.Tempo(0, 500000);
    const auto channel = static_cast<uint8_t>(t % 16);
    const auto key = static_cast<uint8_t>(24 + t % 80);
    for (int c = 0; c < chords; ++c) {
      track.Event(c == 0 ? 0 : 8, {static_cast<uint8_t>(0x90 | channel), key, 100});
      track.Event(40, {static_cast<uint8_t>(0x80 | channel), key, 0});
    }
    chunks.push_back(track.Chunk());
  }
  return songs::Smf(1, 96, chunks);
}

TEST_F(JackOutputTest, ABlackMidiSongArrivesWhole) {
  const QString path = rig.Write(BurstSong(10000, 4), "burst.mid");
  const std::vector<Bytes> dumped = Dumped(path, 0);
  ASSERT_GE(dumped.size(), 80000u);
  rig.view.songsToPlay = 1;
  ASSERT_EQ(rig.PlayList({path}), 0);
  ASSERT_TRUE(rig.RunToIdle());
  WaitForQuiet();
  const std::vector<Bytes> got = Captured();
  EXPECT_EQ(got.size(), dumped.size());
  EXPECT_TRUE(got == dumped) << "the messages differ from the dump's";
  std::vector<midi::LoggedMessage> logged;
  for (const Bytes& b : got) logged.push_back({0, 0, b});
  EXPECT_EQ(harness::HangingNote(logged), "");
}

// 30 000 increments before the target: the chase sends each of them.
TEST_F(JackOutputTest, ASeekPastThirtyThousandControllersDeliversTheWholeChase) {
  songs::Track track;
  track.Tempo(0, 500000).Event(0, {0xB0, 101, 0}).Event(0, {0xB0, 100, 0});
  for (int i = 0; i < 30000; ++i) track.Event(i % 3 == 0 ? 1 : 0, {0xB0, 96, 0});
  for (int i = 0; i < 100; ++i) track.Event(2, {0x90, 60, 90}).Event(2, {0x80, 60, 0});
  const QString path = rig.Write(songs::Smf(0, 96, {track.Chunk()}), "controllers.mid");
  const double target = 10000.0 / 96 * 0.5 + 0.1;  // past the last increment
  const std::vector<Bytes> dumped = Dumped(path, target);
  ASSERT_GT(dumped.size(), 30000u);

  rig.view.songsToPlay = 1;
  Mdl_Midi::StateOf(rig.player).HoldStart = true;  // held at the start: nothing is sent before the seek
  ASSERT_EQ(rig.PlayList({path}), 0);
  ASSERT_TRUE(rig.player.SeekTo(target));
  rig.player.ResumePlay();
  ASSERT_TRUE(rig.RunToIdle());
  WaitForQuiet();
  const std::vector<Bytes> got = Captured();
  EXPECT_EQ(got.size(), dumped.size());
  EXPECT_TRUE(got == dumped) << "the messages differ from the dump's";
}

// Every note sounding at the stop gets its note-off, every pedal is lifted.
TEST_F(JackOutputTest, StopLeavesNothingSounding) {
  ASSERT_EQ(rig.PlayList({rig.Write(BurstSong(10000, 8, true), "long.mid")}), 0);
  rig.RunFor(1100ms);
  rig.player.StopPlay();
  WaitForQuiet();
  std::vector<midi::LoggedMessage> logged;
  for (const Bytes& b : Captured()) logged.push_back({0, 0, b});
  ASSERT_GT(logged.size(), 1000u);
  EXPECT_EQ(harness::HangingNote(logged), "");
}

// Seeks, song changes and Stop/Play keep the run's client, its port and its
// connection: the graph does not change.
TEST_F(JackOutputTest, SeeksSongChangesAndStopPlayRegisterNothing) {
  GraphEvents events;
  ASSERT_TRUE(events.ok());
  const QString a = rig.Write(BurstSong(16, 200), "a.mid");
  const QString b = rig.Write(BurstSong(8, 200), "b.mid");
  ASSERT_EQ(rig.PlayList({a, b}), 0);
  rig.RunFor(300ms);
  events.take();  // the output's client, port and connection, made once
  for (double s : {5.0, 1.0, 9.5, 0.2, 3.3, 7.0, 2.0, 8.8, 4.4, 0.0}) {
    ASSERT_TRUE(rig.player.SeekTo(s));
    rig.RunFor(50ms);
  }
  rig.player.StepEntry(1);
  rig.RunFor(100ms);
  rig.player.StepEntry(-1);
  rig.RunFor(100ms);
  rig.player.StopPlay();
  ASSERT_EQ(rig.player.PlayMidi(a), 0);
  rig.RunFor(300ms);
  EXPECT_EQ(events.take(), 0) << "clients, ports or connections came or went";
  EXPECT_FALSE(rig.view.lost);
}

// The target port goes: playback stops with the reason, as when the server
// ends; once a port of the same name is back, the list has it and it plays.
TEST_F(JackOutputTest, APortThatGoesAwayIsALostDevice) {
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  testing::internal::CaptureStderr();
  ASSERT_EQ(rig.PlayList({rig.Write(BurstSong(4, 400), "song.mid")}), 0);
  rig.RunFor(300ms);
  capture.reset();
  for (int i = 0; i < 30 && !rig.view.lost; ++i) rig.RunFor(100ms);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(rig.view.lost) << "the player was not told";
  EXPECT_NE(err.find("JACK port has gone"), std::string::npos) << err;
  rig.player.StopPlay();

  const int before = rig.player.DeviceIndex;
  ChooseCapture();
  EXPECT_EQ(rig.player.DeviceIndex, before);
  rig.view.songsToPlay = rig.view.songsEnded + 1;
  ASSERT_EQ(rig.PlayList({rig.Write(BurstSong(2, 4), "short.mid")}), 0);
  ASSERT_TRUE(rig.RunToIdle());
  WaitForQuiet();
  EXPECT_EQ(capture->count(), 16u);
  midi::SetDeviceLostHandler(nullptr);
}

}  // namespace
}  // namespace stress
