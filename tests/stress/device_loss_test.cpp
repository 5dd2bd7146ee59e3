// The output goes away while a song plays: the JACK server is killed under
// our JACK MIDI output, and under the synthesizer playing through JACK. The
// player must stop when told to without hanging and play again on another
// device; it should also say so on stderr and stop asking for buffers.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "jack_fixture.h"
#include "sound/devices/system_devices.h"
#include "song_maker.h"

namespace stress {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The jackd that this process started (the fixture keeps its id to itself).
pid_t OurJackd() {
  DIR* proc = opendir("/proc");
  pid_t found = -1;
  for (dirent* e; proc && (e = readdir(proc)) != nullptr && found < 0;) {
    std::ifstream stat(std::string("/proc/") + e->d_name + "/stat");
    pid_t pid = 0, parent = 0;
    std::string comm;
    char state = 0;
    if (stat >> pid >> comm >> state >> parent && parent == getpid() && comm == "(jackd)")
      found = pid;
  }
  if (proc) closedir(proc);
  return found;
}

// A killed server leaves its entry in JACK's table of servers, which has few
// places: a server started under the same name takes the entry over, and
// gives it up when it ends normally.
void FreeTheServerEntry() {
  // The server's socket appears once it has taken the entry; the killed one's is still there.
  const std::string socket = std::string("/dev/shm/jack_") + getenv("JACK_DEFAULT_SERVER") + "_" +
                             std::to_string(getuid()) + "_0";
  unlink(socket.c_str());
  const char* argv[] = {"/usr/bin/jackd", "--no-realtime", "-d", "dummy", "-p", "256", nullptr};
  posix_spawn_file_actions_t quiet;
  posix_spawn_file_actions_init(&quiet);
  posix_spawn_file_actions_addopen(&quiet, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&quiet, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, argv[0], &quiet, nullptr, const_cast<char**>(argv), environ);
  posix_spawn_file_actions_destroy(&quiet);
  if (failed) return;
  for (int i = 0; i < 100 && access(socket.c_str(), F_OK) != 0; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
}

// Which device of the system's table to play on once the server runs.
enum class Output { JackPort, SynthOnJack };

struct Loss {
  std::string err;                 // what the player said on stderr
  int callsAfter = -1;             // buffer-done calls in the third second after the loss
  Clock::duration stopTook{};      // StopPlay after the loss
  bool playsAgain = false;         // on the event log, afterwards
  bool viewTold = false;           // the player's view heard of the loss
};

Loss LoseTheServerWhilePlaying(Output output) {
  Loss loss;
  devtest::JackServer server(256);
  devtest::MidiCapture capture("catcher");
  if (!server.running() || !capture.ok()) {
    ADD_FAILURE() << "the JACK server did not come up";
    return loss;
  }

  harness::EngineHarness rig(midi::ClockMode::Real);
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  midi::SynthOptions synth;
  synth.audioDriver = "jack";
  const midi::DeviceTable table = midi::SystemDeviceTable(synth);
  const std::string wanted =
      output == Output::JackPort ? "JACK " + capture.portName() : midi::kSynthName;
  for (size_t k = 0; k < table.devices.size(); ++k) {
    if (table.devices[k].name == wanted) rig.player.DeviceIndex = int(k) + 1;
  }
  midi::SetDeviceTable(table);
  // Events 0.625 ms apart: a buffer lasts a third of a second.
  const QString song = rig.Write(songs::Smf(0, 96, {songs::NoteTrack(0, 20000, 1, 60000)}), "long.mid");

  testing::internal::CaptureStderr();
  EXPECT_EQ(rig.PlayList({song}), 0) << wanted;
  rig.RunFor(400ms);
  const pid_t jackd = OurJackd();
  EXPECT_GT(jackd, 0);
  if (jackd > 0) {
    kill(jackd, SIGKILL);
    waitpid(jackd, nullptr, 0);
    FreeTheServerEntry();
  }
  rig.RunFor(2s);
  loss.callsAfter = rig.RunFor(1s);
  const Clock::time_point stopping = Clock::now();
  rig.player.StopPlay();
  loss.stopTook = Clock::now() - stopping;
  loss.err = testing::internal::GetCapturedStderr();
  loss.viewTold = rig.view.lost;
  midi::SetDeviceLostHandler(nullptr);

  rig.queue.Drain();
  midi::SetDeviceTable(midi::EventLogTable(rig.logs[0]));
  rig.player.DeviceIndex = 1;
  rig.view.songsToPlay = rig.view.songsEnded + 1;
  loss.playsAgain =
      rig.PlayList({rig.Write(songs::Smf(0, 96, {songs::NoteTrack(0, 1, 1)}), "short.mid")}) == 0 &&
      rig.RunToIdle();
  rig.Stop();
  loss.playsAgain = loss.playsAgain && rig.logs[0]->messages().size() == 2;
  return loss;
}

class DeviceLoss : public ::testing::TestWithParam<Output> {
 protected:
  void SetUp() override {
    if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  }
};

// No crash and no hang: Stop returns at once, and another device plays.
TEST_P(DeviceLoss, PlayerStaysUsable) {
  const Loss loss = LoseTheServerWhilePlaying(GetParam());
  EXPECT_LT(loss.stopTook, 2s);
  EXPECT_TRUE(loss.playsAgain);
}

// The loss is said on stderr, and the stream asks for no more buffers.
TEST_P(DeviceLoss, LossIsReportedAndPlaybackStops) {
  const Loss loss = LoseTheServerWhilePlaying(GetParam());
  EXPECT_NE(loss.err.find("JACK"), std::string::npos) << "nothing said of the lost server: " << loss.err;
  EXPECT_EQ(loss.callsAfter, 0) << "buffers were still asked for a second after the server went";
  EXPECT_TRUE(loss.viewTold) << "the player that opened the stream was not told";
}

INSTANTIATE_TEST_SUITE_P(Outputs, DeviceLoss, ::testing::Values(Output::JackPort, Output::SynthOnJack),
                         [](const ::testing::TestParamInfo<Output>& p) {
                           return p.param == Output::JackPort ? "JackPort" : "SynthOnJack";
                         });

}  // namespace
}  // namespace stress
