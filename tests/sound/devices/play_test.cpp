// tavik --play on a JACK MIDI port: stopped part-way by SIGINT (Ctrl-C),
// SIGTERM or SIGHUP, the program ends at once with 128 + the signal's number
// and leaves no note sounding; a song's lyrics go to standard output.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <map>
#include <string>
#include <thread>

#include "jack_fixture.h"
#include "test_songs.h"

extern char** environ;

namespace {

// Exit status of pid, or -1 when it has not ended within the wait.
int WaitExit(pid_t pid, std::chrono::milliseconds wait) {
  const auto until = std::chrono::steady_clock::now() + wait;
  int status = 0;
  while (std::chrono::steady_clock::now() < until) {
    if (waitpid(pid, &status, WNOHANG) == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

class PlayStopped : public testing::TestWithParam<int> {};

// SIGHUP once ended the run with two notes still sounding.
TEST_P(PlayStopped, AtOnceWithNoNoteLeftSounding) {
  const int signalNumber = GetParam();
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  devtest::JackServer server(256);
  ASSERT_TRUE(server.running());
  devtest::MidiCapture capture("catcher");
  ASSERT_TRUE(capture.ok());

  // Position 1: the first port, our capture client's input.
  const char* argv[] = {TAVIK_BINARY, "--play", "--device", "1", "#1", nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], nullptr, nullptr, const_cast<char**>(argv), environ), 0);
  // A slow start (a loaded machine, a sanitizer build) only delays the notes.
  for (int i = 0; i < 500 && capture.count() <= 10u; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_GT(capture.count(), 10u) << "nothing played";
  kill(pid, signalNumber);
  EXPECT_EQ(WaitExit(pid, std::chrono::milliseconds(3000)), 128 + signalNumber);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));

  std::map<int, int> sounding;  // channel * 128 + note -> notes on
  std::map<int, bool> sustained;
  for (const auto& m : capture.messages()) {
    if (m.bytes.size() < 3) continue;
    const int kind = m.bytes[0] & 0xF0;
    const int key = (m.bytes[0] & 0x0F) * 128 + m.bytes[1];
    if (kind == 0x90 && m.bytes[2] > 0) ++sounding[key];
    if (kind == 0x80 || (kind == 0x90 && m.bytes[2] == 0)) sounding[key] = 0;
    if (kind == 0xB0 && m.bytes[1] == 64) sustained[m.bytes[0] & 0x0F] = m.bytes[2] >= 64;
  }
  for (const auto& [key, on] : sounding) EXPECT_EQ(on, 0) << "channel " << key / 128 << " note " << key % 128;
  for (const auto& [ch, down] : sustained) EXPECT_FALSE(down) << "sustain on channel " << ch;
}

INSTANTIATE_TEST_SUITE_P(Signals, PlayStopped, testing::Values(SIGINT, SIGTERM, SIGHUP),
                         [](const testing::TestParamInfo<int>& param) {
                           return std::string(sigabbrev_np(param.param));
                         });

// Each line once, as it begins, and nothing else on standard output.
TEST(PlayLyrics, EachLineIsPrintedAsItBegins) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  devtest::JackServer server(256);
  ASSERT_TRUE(server.running());
  devtest::MidiCapture capture("catcher");
  ASSERT_TRUE(capture.ok());
  int out[2];
  ASSERT_EQ(pipe(out), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
  posix_spawn_file_actions_addclose(&actions, out[0]);
  const std::string song = testsongs::Fixture("valid/lyric-events.mid").toStdString();
  const char* argv[] = {TAVIK_BINARY, "--play", "--device", "1", song.c_str(), nullptr};
  pid_t pid = -1;
  ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, const_cast<char**>(argv), environ), 0);
  posix_spawn_file_actions_destroy(&actions);
  close(out[1]);
  std::string printed;
  char buffer[256];
  for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) printed.append(buffer, static_cast<size_t>(n));
  close(out[0]);
  EXPECT_EQ(WaitExit(pid, std::chrono::milliseconds(10000)), 0);
  EXPECT_EQ(printed, "Hello\nworld\n");
}

}  // namespace
