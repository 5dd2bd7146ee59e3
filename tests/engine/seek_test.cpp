#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "engine_fixture.h"

namespace enginetest {
namespace {

// A track from (tick, bytes) events in tick order.
Bytes TrackAt(const std::vector<std::pair<int, Bytes>>& events) {
  Bytes body;
  int last = 0;
  for (const auto& [tick, bytes] : events) {
    body = Cat({body, Vlq(static_cast<uint32_t>(tick - last)), bytes});
    last = tick;
  }
  return Track(body);
}

Bytes Tempo(uint32_t micros) {
  return {0xFF,
          0x51,
          0x03,
          static_cast<uint8_t>(micros >> 16),
          static_cast<uint8_t>(micros >> 8),
          static_cast<uint8_t>(micros)};
}

// 480 ticks a quarter. Tempo 0.5 s a quarter, 0.3 s from 2.0 s (tick 1920),
// 0.75 s from 3.2 s (tick 3840); the song ends at 9.2 s (tick 7680). Every
// track starts at tick 0 and ends on its last event, so a repeat plays as
// the first pass does. The drums play every drumStep ticks.
Bytes ChaseSong(int drumStep = 160) {
  std::vector<std::pair<int, Bytes>> conductor = {
      {0, Tempo(500000)},    {0, {0xFF, 0x01, 0x02, 'h', 'i'}},
      {1920, Tempo(300000)}, {2880, {0xFF, 0x02, 0x01, 'c'}},
      {3840, Tempo(750000)}, {7680, {0xFF, 0x06, 0x01, 'x'}}};
  // Channel 0: a GM reset, the bend range by RPN, and notes with bends,
  // modulation and expression that change all the way, and a reset of
  // all controllers half-way.
  std::vector<std::pair<int, Bytes>> lead = {{0, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                             {0, {0xC0, 10}},
                                             {0, {0xB0, 7, 100}},
                                             {0, {0xB0, 101, 0}},
                                             {0, {0xB0, 100, 0}},
                                             {0, {0xB0, 6, 12}},
                                             {0, {0xB0, 38, 0}}};
  for (int tick = 0; tick < 7680; tick += 240) {
    const auto step = static_cast<uint8_t>(tick / 240);
    lead.push_back({tick, {0x90, static_cast<uint8_t>(60 + step % 12), 100}});
    lead.push_back({tick + 120, {0xE0, 0, static_cast<uint8_t>(32 + step)}});
    lead.push_back({tick + 120, {0xB0, 1, step}});
    if (tick == 3600) lead.push_back({tick + 150, {0xB0, 121, 0}});
    lead.push_back({tick + 200, {0xB0, 11, static_cast<uint8_t>(127 - step)}});
    lead.push_back({tick + 230, {0x80, static_cast<uint8_t>(60 + step % 12), 64}});
    if (tick % 960 == 0) lead.push_back({tick + 235, {0xC0, static_cast<uint8_t>(10 + step)}});
  }
  // Channel 1 ends early, at tick 2400: bank and program, pan, pressure, a
  // sustain pedal.
  std::vector<std::pair<int, Bytes>> pad = {
      {0, {0xB1, 0, 1}}, {0, {0xC1, 20}}, {0, {0xB1, 64, 127}}};
  for (int tick = 0; tick < 2400; tick += 480) {
    const auto step = static_cast<uint8_t>(tick / 480);
    pad.push_back({tick, {0x91, 48, 80}});
    pad.push_back({tick + 100, {0xB1, 10, static_cast<uint8_t>(step * 20)}});
    pad.push_back({tick + 300, {0xD1, static_cast<uint8_t>(step * 10)}});
    pad.push_back({tick + 479, {0x81, 48, 0}});
  }
  pad.push_back({2400, {0xB1, 64, 0}});
  // Channel 9: drums and an NRPN with increments.
  std::vector<std::pair<int, Bytes>> drums = {
      {0, {0xB9, 99, 1}}, {0, {0xB9, 98, 8}}, {0, {0xB9, 6, 70}}};
  for (int tick = 0; tick < 7680; tick += drumStep) {
    drums.push_back({tick, {0x99, 36, 90}});
    drums.push_back({tick + drumStep / 2, {0x89, 36, 0}});
    if (tick % 1600 == 0) drums.push_back({tick + 80, {0xB9, 96, 0}});
  }
  for (auto* t : {&lead, &pad, &drums}) {
    std::stable_sort(t->begin(), t->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  return Smf(1, 480, {TrackAt(conductor), TrackAt(lead), TrackAt(pad), TrackAt(drums)});
}

using Message = midi::LoggedMessage;

bool IsNoteOn(const Message& m) { return (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0; }

size_t FirstNoteOn(const std::vector<Message>& messages, size_t from = 0) {
  for (size_t i = from; i < messages.size(); ++i) {
    if (IsNoteOn(messages[i])) return i;
  }
  return messages.size();
}

// What the messages leave a General MIDI device set to: per channel its
// program, bank, controllers, parameter values, bend and pressure.
class DeviceState {
 public:
  void Take(const Message& m) {
    if (m.bytes[0] == 0xF0) {
      *this = DeviceState{};  // the test song's only SysEx is a GM reset
      return;
    }
    Channel& c = channels_[m.bytes[0] & 0x0F];
    const uint8_t d1 = m.bytes.size() > 1 ? m.bytes[1] : 0;
    const uint8_t d2 = m.bytes.size() > 2 ? m.bytes[2] : 0;
    switch (m.bytes[0] >> 4) {
      case 0xB:
        Control(c, d1, d2);
        break;
      case 0xC:
        c.program = d1;
        break;
      case 0xD:
        c.pressure = d1;
        break;
      case 0xE:
        c.bend = d1 | d2 << 7;
        break;
      default:
        break;
    }
  }
  bool operator==(const DeviceState&) const = default;

 private:
  struct Channel {
    int program = 0, pressure = 0, bend = 8192;
    std::map<int, int> controls;
    std::tuple<int, int, int> selected{0, 127, 127};  // RPN (0) or NRPN (1), MSB, LSB
    std::map<std::tuple<int, int, int>, std::pair<int, int>> parameters;  // value, increments
    bool operator==(const Channel&) const = default;
  };
  static void Control(Channel& c, int number, int value) {
    auto& [kind, msb, lsb] = c.selected;
    switch (number) {
      case 101:
        kind = 0;
        msb = value;
        return;
      case 100:
        kind = 0;
        lsb = value;
        return;
      case 99:
        kind = 1;
        msb = value;
        return;
      case 98:
        kind = 1;
        lsb = value;
        return;
      case 6:
        c.parameters[c.selected].first = value;
        return;
      case 96:
        ++c.parameters[c.selected].second;
        return;
      case 121:
        for (int n : {1, 11, 64}) c.controls.erase(n);  // what the song resets
        c.bend = 8192;
        c.pressure = 0;
        c.selected = {0, 127, 127};
        return;
      default:
        c.controls[number] = value;
    }
  }
  std::array<Channel, 16> channels_{};
};

DeviceState StateOf(const std::vector<Message>& messages, size_t from, size_t to) {
  DeviceState state;
  for (size_t i = from; i < to; ++i) state.Take(messages[i]);
  return state;
}

class SeekTest : public EngineTest {
 protected:
  std::vector<Message> Log() const { return log->messages(); }

  // The whole song's messages, once through.
  std::vector<Message> Whole(int drumStep = 160) {
    const QString path = Write(ChaseSong(drumStep), QStringLiteral("whole.mid"));
    EXPECT_EQ(PlayList({path}), 0);
    EXPECT_TRUE(RunToIdle());
    std::vector<Message> whole = Log();
    Stop();
    log->clear();
    ResetView();
    return whole;
  }

  // The seeked messages from `from` on against the whole song's from S on:
  // the same from the first note on, at the same times less S, after a
  // chase that leaves the device as the whole song had at that note.
  void ExpectSeekedMatches(const std::vector<Message>& whole, const std::vector<Message>& seeked,
                           size_t from, double s) {
    const auto sNanos = static_cast<int64_t>(s * 1e9);
    size_t reference = 0;
    while (reference < whole.size() && whole[reference].time < sNanos - 1000) ++reference;
    reference = FirstNoteOn(whole, reference);
    const size_t first = FirstNoteOn(seeked, from);
    ASSERT_EQ(seeked.size() - first, whole.size() - reference) << "at " << s;
    for (size_t i = 0; i < seeked.size() - first; ++i) {
      const Message& w = whole[reference + i];
      const Message& m = seeked[first + i];
      ASSERT_EQ(m.bytes, w.bytes) << "at " << s << ", message " << i;
      ASSERT_NEAR(static_cast<double>(m.time), static_cast<double>(w.time - sNanos), 2000)
          << "at " << s << ", message " << i;
    }
    EXPECT_TRUE(StateOf(seeked, from, first) == StateOf(whole, 0, reference)) << "at " << s;
  }
};

TEST_F(SeekTest, StartAnywhereSoundsAsTheWholeSongFromThere) {
  const std::vector<Message> whole = Whole();
  ASSERT_GT(whole.size(), 250u);
  // At 0; before, on and between the tempo changes (2.0 s, 3.2 s); on a note's
  // tick and between ticks; after the early track has ended.
  for (double s : {0.0, 0.7, 1.0, 2.0, 2.15, 3.2, 3.2001, 4.55, 5.123456, 8.9}) {
    const QString path = Write(ChaseSong());
    player.FileList = {path};
    player.FileIndex = 0;
    ASSERT_EQ(player.PlayMidi(path, s), 0);
    ASSERT_TRUE(RunToIdle());
    ExpectSeekedMatches(whole, Log(), 0, s);
    EXPECT_EQ(Hanging(), "");
    Stop();
    log->clear();
    ResetView();
  }
}

TEST_F(SeekTest, StartAtOrPastTheEndEndsThePass) {
  const QString path = Write(ChaseSong());
  player.FileList = {path};
  for (double s : {9.2, 60.0}) {
    ASSERT_EQ(player.PlayMidi(path, s), 0);
    ASSERT_TRUE(RunToIdle());
    EXPECT_THAT(Sent(), ::testing::IsEmpty()) << s;
    Stop();
    log->clear();
  }
}

// The start of the stream that began last: its clock starts again from 0.
size_t NewStreamStart(const std::vector<Message>& messages) {
  size_t start = 0;
  for (size_t i = 1; i < messages.size(); ++i) {
    if (messages[i].time < messages[i - 1].time) start = i;
  }
  return start;
}

TEST_F(SeekTest, SeekBackAfterATrackHasEnded) {
  const std::vector<Message> whole = Whole();
  ASSERT_EQ(PlayList({Write(ChaseSong())}), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return State().TrackPos[2] == -1; }));
  ASSERT_TRUE(NextBuffer());
  ASSERT_TRUE(player.SeekTo(1.3));
  ASSERT_TRUE(RunToIdle());
  const std::vector<Message> seeked = Log();
  ExpectSeekedMatches(whole, seeked, NewStreamStart(seeked), 1.3);
  EXPECT_EQ(Hanging(), "");
}

TEST_F(SeekTest, SeekInARepeatKeepsThePassAndItsTexts) {
  const std::vector<Message> whole = Whole();
  view.songsToPlay = 2;  // this pass, chased to 4 s, plays to its end
  ASSERT_EQ(PlayList({Write(ChaseSong())}), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return State().Looped; }));
  const QString songText = State().SongText;
  ASSERT_TRUE(player.SeekTo(4.0));
  EXPECT_TRUE(State().Looped);
  EXPECT_EQ(State().SongText, songText);
  EXPECT_EQ(State().CopyrightText, QStringLiteral("c"));
  ASSERT_TRUE(RunToIdle());
  const std::vector<Message> seeked = Log();
  ExpectSeekedMatches(whole, seeked, NewStreamStart(seeked), 4.0);
}

TEST_F(SeekTest, SeekPastTheEndOfARepeatingSongStartsItAgain) {
  const std::vector<Message> whole = Whole(2);  // long enough to seek before the first pass ends
  view.songsToPlay = 2;
  ASSERT_EQ(PlayList({Write(ChaseSong(2))}), 0);
  ASSERT_FALSE(State().Looped);
  ASSERT_TRUE(player.SeekTo(100));
  EXPECT_TRUE(State().Looped);
  ASSERT_TRUE(RunToIdle());
  const std::vector<Message> seeked = Log();
  ExpectSeekedMatches(whole, seeked, NewStreamStart(seeked), 0);
}

// Seeks kept places on their way; the later ones start from them, forward and back.
TEST_F(SeekTest, SeeksOneAfterAnotherInALongSong) {
  const std::vector<Message> whole = Whole(1);
  ASSERT_GT(whole.size(), 15000u);
  ASSERT_EQ(PlayList({Write(ChaseSong(1))}), 0);
  const QString texts = QStringLiteral("     FileName->song.mid     text->hi");
  for (double s : {8.5, 2.5, 7.25, 5.123, 0.5, 8.7}) {
    log->clear();
    ASSERT_TRUE(player.SeekTo(s));
    // The texts up to the target, the copyright at 2.6 s among them, and the first buffer's.
    if (s < 2 || s > 2.6) {
      EXPECT_EQ(player.ScrollText, s > 2.6 ? texts + QStringLiteral("     Copyright->c") : texts);
    }
    ASSERT_TRUE(RunToIdle());
    const std::vector<Message> seeked = Log();
    ExpectSeekedMatches(whole, seeked, NewStreamStart(seeked), s);
  }
  EXPECT_GE(State().WalkPoints[0].size(), 3u);
}

TEST_F(SeekTest, SeekWhilePausedStaysPausedAtTheTarget) {
  const std::vector<Message> whole = Whole(2);
  ASSERT_EQ(PlayList({Write(ChaseSong(2))}), 0);
  player.PausePlay();
  const size_t before = Log().size();
  ASSERT_TRUE(player.SeekTo(2.15));
  EXPECT_TRUE(State().Paused);
  queue.Drain();
  // The old stream's silence only: the new one's clock has not started.
  for (size_t i = before; i < Log().size(); ++i) EXPECT_FALSE(IsNoteOn(Log()[i]));
  EXPECT_NEAR(player.Position(), 2.15, 0.3 / 480);  // within a tick
  player.ResumePlay();
  ASSERT_TRUE(RunToIdle());
  const std::vector<Message> seeked = Log();
  ExpectSeekedMatches(whole, seeked, NewStreamStart(seeked), 2.15);
}

// The stream's clock, through the tempo map of the pass: the song's own time.
TEST_F(SeekTest, PositionIsTheSongTimeOfTheStreamsClock) {
  ASSERT_EQ(PlayList({Write(ChaseSong(2))}), 0);
  player.PausePlay();
  for (double s : {0.0, 1.0, 2.0, 3.2, 5.5, 8.0}) {
    ASSERT_TRUE(player.SeekTo(s));
    EXPECT_NEAR(player.Position(), s, 0.75 / 480) << s;
  }
  player.ResumePlay();
  ASSERT_TRUE(RunToIdle());
  EXPECT_NEAR(player.Position(), 9.2, 0.01);  // the last message's tick: the song's end
  player.StopPlay();
  EXPECT_EQ(player.Position(), 0);
}

TEST_F(SeekTest, PositionCountsFromTheRepeatsStart) {
  view.songsToPlay = 2;
  ASSERT_EQ(PlayList({Write(ChaseSong(2))}), 0);
  ASSERT_TRUE(RunToIdle());
  EXPECT_TRUE(State().Looped);
  EXPECT_NEAR(player.Position(), 9.2, 0.01);
}

TEST_F(SeekTest, SeekWithNothingPlayingTellsWhy) { EXPECT_FALSE(player.SeekTo(1)); }

}  // namespace
}  // namespace enginetest
