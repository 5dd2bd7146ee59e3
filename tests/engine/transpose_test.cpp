// Transposition as the player plays: from the start, from a chase, across a
// seek and a loop's jump, and changed while notes sound. The reference is
// the same play in the song's own key, moved by an independent rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using Message = midi::LoggedMessage;

bool IsKeyed(const Message& m) {
  return m.bytes.size() == 3 && m.bytes[0] >= 0x80 && m.bytes[0] < 0xB0 && (m.bytes[0] & 0x0F) != 9;
}

// A note or its key pressure, off channel 10, moved by n; one that leaves
// 0..127 is not there.
std::vector<Message> Moved(const std::vector<Message>& messages, int n) {
  std::vector<Message> out;
  for (Message m : messages) {
    if (IsKeyed(m)) {
      const int key = m.bytes[1] + n;
      if (key < 0 || key > 127) continue;
      m.bytes[1] = static_cast<uint8_t>(key);
    }
    out.push_back(m);
  }
  return out;
}

Bytes Marker(const std::string& name) {
  return Cat({{0xFF, 0x06}, Vlq(static_cast<uint32_t>(name.size())), Text(name)});
}

// 5 ms a tick; a loop from 192 to 384 with a note sounding across its end, a
// note at key 120 with key pressure, a note in running status, and drums.
Bytes LoopedSong() {
  const Bytes conductor = TrackAt({{0, {0xFF, 0x51, 0x03, 0x07, 0x53, 0x00}},
                                   {192, Marker("loopStart")},
                                   {384, Marker("loopEnd")},
                                   {528, {0xFF, 0x01, 0x01, 'x'}}});
  const Bytes lead = TrackAt({{0, {0xC0, 5}},
                              {0, {0x90, 60, 100}},
                              {0, {120, 80}},
                              {24, {0xA0, 120, 30}},
                              {48, {0x80, 120, 0}},
                              {96, {0x80, 60, 0}},
                              {96, {0xB0, 7, 80}},
                              {192, {0x90, 62, 100}},
                              {240, {0xA0, 62, 40}},
                              {288, {0x90, 64, 100}},
                              {336, {0x80, 62, 0}},
                              {480, {0x80, 64, 0}}});
  std::vector<std::pair<int, Bytes>> drums;
  for (int tick = 0; tick <= 480; tick += 48) {
    drums.push_back({tick, {0x99, 36, 100}});
    drums.push_back({tick + 24, {0x89, 36, 0}});
  }
  return Smf(1, 96, {conductor, lead, TrackAt(drums)});
}

// Longer than a buffer: notes overlapping on two channels, each pressed
// once, beside the drums; keys 40..122.
Bytes BusySong() {
  std::vector<std::pair<int, Bytes>> events;
  for (int i = 0; i < 400; ++i) {
    const auto status = static_cast<uint8_t>(i % 2);
    const auto key = static_cast<uint8_t>(40 + i * 7 % 83);
    events.push_back({12 * i, {static_cast<uint8_t>(0x90 | status), key, 90}});
    events.push_back({12 * i + 6, {static_cast<uint8_t>(0xA0 | status), key, 20}});
    events.push_back({12 * i + 60, {static_cast<uint8_t>(0x80 | status), key, 0}});
    if (i % 4 == 0) events.push_back({12 * i, {0x99, 42, 70}});
    if (i % 4 == 2) events.push_back({12 * i, {0x89, 42, 0}});
  }
  return Smf(0, 96, {TrackAt(events)});
}

// On the synchronous clock each buffer is sent as it is handed over, so
// that a change between two calls falls between the same two messages.
class TransposeTest : public ::testing::Test, public harness::EngineHarness {
 protected:
  TransposeTest() : EngineHarness(midi::ClockMode::Synchronous) {}

  std::vector<Message> PlayWhole(const std::function<void()>& play) {
    view = harness::TestView{};
    view.songsToPlay = 1;
    logs[0]->clear();
    play();
    EXPECT_TRUE(RunToIdle());
    Stop();
    return logs[0]->messages();
  }
};

TEST_F(TransposeTest, EveryWayTheSongGoesOutMovesTheSame) {
  const QString path = Write(LoopedSong());
  const struct {
    const char* name;
    std::function<void()> play;
  } plays[] = {
      {"from the start", [&] { ASSERT_EQ(PlayList({path}), 0); }},
      {"from 1.2 s, after a chase", [&] {
         player.FileList = {path};
         ASSERT_EQ(player.PlayMidi(path, 1.2), 0);
       }},
      {"a seek while it plays", [&] {
         ASSERT_EQ(PlayList({path}), 0);
         ASSERT_TRUE(player.SeekTo(1.7));
       }},
      {"three passes of its loop, jumping with a note on", [&] {
         player.LoopPoints = {true, 3, false};
         ASSERT_EQ(PlayList({path}), 0);
       }},
  };
  for (const auto& p : plays) {
    SCOPED_TRACE(p.name);
    player.LoopPoints = {};
    ASSERT_TRUE(player.SetTranspose(0));
    const std::vector<Message> own = PlayWhole(p.play);
    for (int n : {12, -7}) {
      SCOPED_TRACE(n);
      player.LoopPoints = {};
      ASSERT_TRUE(player.SetTranspose(n));
      const std::vector<Message> moved = PlayWhole(p.play);
      ASSERT_EQ(moved.size(), Moved(own, n).size());
      for (size_t i = 0; i < moved.size(); ++i) {
        EXPECT_EQ(moved[i].bytes, Moved(own, n)[i].bytes) << "message " << i;
        EXPECT_EQ(moved[i].time, Moved(own, n)[i].time) << "message " << i;
      }
      EXPECT_EQ(Hanging(), "");
    }
  }
  EXPECT_FALSE(player.SetTranspose(13));
  EXPECT_FALSE(player.SetTranspose(-13));
  EXPECT_EQ(player.Transpose(), -7);
}

// A change between buffers moves what comes after it; the notes sounding
// then end, and are pressed, on the keys they started on.
TEST_F(TransposeTest, AChangeWhileNotesSoundMovesOnlyWhatStartsAfterIt) {
  const QString path = Write(BusySong());
  const std::vector<Message> own = PlayWhole([&] { ASSERT_EQ(PlayList({path}), 0); });
  size_t before = 0;
  const std::vector<Message> changed = PlayWhole([&] {
    ASSERT_EQ(PlayList({path}), 0);
    before = logs[0]->messages().size();
    ASSERT_TRUE(player.SetTranspose(5));
  });
  ASSERT_GT(before, 0u);
  ASSERT_LT(before, own.size() / 2);
  ASSERT_EQ(changed.size(), own.size());
  std::set<std::pair<int, int>> sounding;  // channel and key, at the change
  for (size_t i = 0; i < own.size(); ++i) {
    const Message& m = own[i];
    const std::pair<int, int> note{m.bytes[0] & 0x0F, IsKeyed(m) ? m.bytes[1] : -1};
    const bool on = (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
    Message expected = m;
    if (i < before) {
      if (IsKeyed(m) && on) sounding.insert(note);
      if (IsKeyed(m) && (m.bytes[0] & 0xF0) != 0xA0 && !on) sounding.erase(note);
    } else if (IsKeyed(m) && !sounding.contains(note)) {
      expected.bytes[1] = static_cast<uint8_t>(m.bytes[1] + 5);
    } else if (IsKeyed(m) && (m.bytes[0] & 0xF0) == 0x80) {
      sounding.erase(note);
    }
    EXPECT_EQ(changed[i].bytes, expected.bytes) << "message " << i;
  }
  EXPECT_EQ(Hanging(), "");
}

}  // namespace
}  // namespace enginetest
