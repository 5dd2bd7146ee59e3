#include <gmock/gmock.h>

#include <algorithm>
#include <array>
#include <map>
#include <tuple>
#include <utility>

#include "engine_fixture.h"

namespace enginetest {
namespace {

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

// What the messages leave a General MIDI device set to, from its defaults:
// per channel its program with the bank it came from, its controllers,
// parameter values, bend and pressure.
class DeviceState {
 public:
  void Take(const Message& m) {
    if (m.bytes[0] == 0xF0) {
      if (IsGmOn(m.bytes)) *this = DeviceState{};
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
        c.program = {c.controls[0], c.controls[32], d1};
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
  using Parameter = std::tuple<int, int, int>;  // RPN (0) or NRPN (1), MSB, LSB
  struct Channel {
    Channel() {
      controls.fill(0);
      for (int n : {8, 10, 70, 71, 72, 73, 74, 75, 76, 77, 78, 79}) controls[n] = 64;
      controls[7] = 100;
      controls[11] = 127;
    }
    std::tuple<int, int, int> program{0, 0, 0};  // bank MSB and LSB when chosen, number
    int pressure = 0, bend = 8192;
    std::array<int, 128> controls;
    Parameter selected{0, 127, 127};
    // MSB, LSB, increments less decrements; bend range 2, tunings centred.
    std::map<Parameter, std::tuple<int, int, int>> parameters{
        {{0, 0, 0}, {2, 0, 0}}, {{0, 0, 1}, {64, 0, 0}}, {{0, 0, 2}, {64, 0, 0}}};
    bool operator==(const Channel&) const = default;
  };
  static bool IsGmOn(const std::vector<uint8_t>& b) {
    return b.size() >= 5 && b[1] == 0x7E && b[3] == 0x09 && b[4] == 0x01;
  }
  static void Control(Channel& c, int number, int value) {
    auto& [kind, msb, lsb] = c.selected;
    const auto parameter = [&c]() -> auto& { return c.parameters[c.selected]; };
    switch (number) {
      case 101:
      case 100:
        kind = 0;
        (number == 101 ? msb : lsb) = value;
        return;
      case 99:
      case 98:
        kind = 1;
        (number == 99 ? msb : lsb) = value;
        return;
      case 6:
        std::get<0>(parameter()) = value;
        return;
      case 38:
        std::get<1>(parameter()) = value;
        return;
      case 96:
      case 97:
        std::get<2>(parameter()) += number == 96 ? 1 : -1;
        return;
      case 121: {
        // Reset All Controllers, General MIDI's way: volume, pan, balance,
        // the sound controllers, the effect depths and bank select stay.
        const Channel fresh;
        for (int n = 1; n < 120; ++n) {
          const bool stays = n == 7 || n == 8 || n == 10 || n == 32 || n == 39 || n == 40 ||
                             n == 42 || (n >= 70 && n <= 79) || (n >= 91 && n <= 95);
          if (!stays) c.controls[n] = fresh.controls[n];
        }
        c.bend = 8192;
        c.pressure = 0;
        c.selected = fresh.selected;
        return;
      }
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

  // The whole song's messages, once through, on a device just reset.
  std::vector<Message> Whole(int drumStep = 160) { return Whole(ChaseSong(drumStep), 0); }
  std::vector<Message> Whole(const Bytes& song, int device) {
    const QString path = Write(song, QStringLiteral("whole.mid"));
    EXPECT_EQ(PlayList({path}), 0);
    EXPECT_TRUE(RunToIdle());
    std::vector<Message> whole = logs[device]->messages();
    Stop();
    logs[device]->clear();
    ResetView();
    return whole;
  }

  // The seeked messages from `from` on against the whole song's from S on:
  // the same from the first note on, at the same times less S, after a
  // chase that leaves the device as the whole song had at that note. The
  // device's state counts from stateFrom: the stream's start on a device
  // reset for each stream, the very first message on one that keeps it.
  void ExpectSeekedMatches(const std::vector<Message>& whole, const std::vector<Message>& seeked,
                           size_t from, double s) {
    ExpectSeekedMatches(whole, seeked, from, s, from);
  }
  void ExpectSeekedMatches(const std::vector<Message>& whole, const std::vector<Message>& seeked,
                           size_t from, double s, size_t stateFrom) {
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
    EXPECT_TRUE(StateOf(seeked, stateFrom, first) == StateOf(whole, 0, reference)) << "at " << s;
  }

  // The song started at s sounds as the whole song from there and leaves no note on.
  void ExpectStartMatches(const Bytes& song, const std::vector<Message>& whole, double s) {
    const QString path = Write(song);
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
};

TEST_F(SeekTest, StartAnywhereSoundsAsTheWholeSongFromThere) {
  const std::vector<Message> whole = Whole();
  ASSERT_GT(whole.size(), 250u);
  // At 0; before, on and between the tempo changes (2.0 s, 3.2 s); on a note's
  // tick and between ticks; after the early track has ended.
  for (double s : {0.0, 0.7, 1.0, 2.0, 2.15, 3.2, 3.2001, 4.55, 5.123456, 8.9}) {
    ExpectStartMatches(ChaseSong(), whole, s);
  }
}

// Tracks that meet on one channel at one tick: the later track's messages
// come after the earlier one's, a bank select before another track's program
// chooses its bank, a reset clears what came before it at its own tick, and
// a tempo change sits in a track of its own. A third track breaks off in the
// middle of a controller. 480 ticks a quarter at 0.5 s, at 0.25 s from 2.5 s.
Bytes MeetingTracksSong() {
  std::vector<std::pair<int, Bytes>> first = {{0, {0xC0, 5}}, {480, {0xB0, 7, 40}},
                                              {960, {0xB0, 0, 1}}, {960, {0xB0, 7, 50}},
                                              {1440, {0xB0, 11, 90}}, {1440, {0xB0, 1, 20}}};
  for (int tick = 0; tick < 3840; tick += 60) {
    first.push_back({tick, {0x90, 60, 90}});
    first.push_back({tick + 50, {0x80, 60, 0}});
  }
  std::stable_sort(first.begin(), first.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  const Bytes second = TrackAt({{960, {0xC0, 9}},
                                {960, {0xB0, 7, 60}},
                                {1440, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                {1440, {0xC0, 7}},
                                {2400, Tempo(250000)},
                                {2500, {0xE0, 0, 80}},
                                {3000, {0xB0, 7, 70}}});
  const Bytes cut = Track(Cat({Vlq(100), {0xB0, 10, 30}, Vlq(1900), {0xB0, 10}}), false);
  return Smf(1, 480, {TrackAt({{0, Tempo(500000)}}), TrackAt(first), second, cut});
}

TEST_F(SeekTest, TracksMeetingOnAChannelChaseInTheMergedOrder) {
  const std::vector<Message> whole = Whole(MeetingTracksSong(), 0);
  for (double s : {0.49, 0.5, 1.0, 1.01, 1.5, 1.7, 2.5, 2.6, 3.1}) {
    ExpectStartMatches(MeetingTracksSong(), whole, s);
  }
}

// Tracks of a note every tick, with controllers, programs and a SysEx among
// the notes, so that a start far in passes many of the places the load noted
// in each track: one track ends early, one breaks off in the middle of an
// event, and the tempo changes at 2.0 s and 3.2 s, as in ChaseSong.
Bytes DenseTracksSong() {
  std::vector<std::pair<int, Bytes>> conductor = {
      {0, Tempo(500000)}, {1920, Tempo(300000)}, {3840, Tempo(750000)}};
  std::vector<std::pair<int, Bytes>> lead, early, broken;
  for (int tick = 0; tick < 7680; ++tick) {
    const auto step = static_cast<uint8_t>(tick & 0x7F);
    lead.push_back({tick, {static_cast<uint8_t>(tick % 2 ? 0x80 : 0x90), 60, 100}});
    if (tick % 50 == 7) lead.push_back({tick, {0xB0, 1, step}});
    if (tick % 1000 == 999) lead.push_back({tick, {0xC0, step}});
    if (tick == 2000) lead.push_back({tick, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
    if (tick < 500) early.push_back({tick, {static_cast<uint8_t>(tick % 2 ? 0x82 : 0x92), 40, 70}});
    if (tick < 3000) {
      broken.push_back({tick, {static_cast<uint8_t>(tick % 2 ? 0x81 : 0x91), 50, 80}});
    }
    if (tick < 3000 && tick % 37 == 0) broken.push_back({tick, {0xE1, 0, step}});
  }
  early.push_back({500, {0xB2, 10, 20}});
  const Bytes whole = TrackAt(broken);
  // Its end event left off, the track stops half-way through a controller.
  Bytes cut(whole.begin() + 8, whole.end() - 4);
  cut.insert(cut.end(), {0x01, 0xB1, 7});
  return Smf(1, 480, {TrackAt(conductor), TrackAt(lead), TrackAt(early), Track(cut, false)});
}

TEST_F(SeekTest, StartFarIntoDenseTracksSoundsAsTheWholeSong) {
  const std::vector<Message> whole = Whole(DenseTracksSong(), 0);
  ASSERT_GT(whole.size(), 11000u);
  for (double s : {0.3, 1.9999, 2.0, 2.87, 3.1, 3.2, 4.0, 6.0, 8.5}) {
    ExpectStartMatches(DenseTracksSong(), whole, s);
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
  const QByteArray songText = State().SongText;
  ASSERT_TRUE(player.SeekTo(4.0));
  EXPECT_TRUE(State().Looped);
  EXPECT_EQ(State().SongText, songText);
  EXPECT_EQ(State().CopyrightText, "c");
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

// Seeks one after another, forward and back, each from the state the last one left.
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

// 480 ticks a quarter at 0.5 s: 960 ticks a second, 10 s long, no SysEx but
// an optional GM System On at 4 s, after which channel 0 is set anew.
// Channel 0 selects a bank after each program change, channel 1 only starts
// at 5 s, channel 9 plays the notes every 1/8 s that the seeks start on.
Bytes StateSong(bool gmOn) {
  std::vector<std::pair<int, Bytes>> lead = {{0, {0xB0, 0, 1}}, {0, {0xC0, 5}}};
  for (int tick = 0; tick < 9600; tick += 480) {
    const auto step = static_cast<uint8_t>(tick / 480);
    lead.push_back({tick + 10, {0xB0, 7, static_cast<uint8_t>(40 + step)}});
    lead.push_back({tick + 20, {0xE0, 0, static_cast<uint8_t>(70 + step)}});
    lead.push_back({tick + 30, {0xB0, 1, step}});
    lead.push_back({tick + 40, {0xB0, 64, static_cast<uint8_t>(step % 2 ? 127 : 0)}});
    lead.push_back({tick + 50, {0x90, 60, 90}});
    lead.push_back({tick + 400, {0x80, 60, 0}});
    if (tick % 1920 == 960) {  // every other second: a program, then its bank
      lead.push_back({tick + 60, {0xC0, static_cast<uint8_t>(10 + step)}});
      lead.push_back({tick + 61, {0xB0, 0, static_cast<uint8_t>(step)}});
    }
  }
  lead.push_back({1000, {0xB0, 101, 0}});
  lead.push_back({1000, {0xB0, 100, 0}});
  lead.push_back({1000, {0xB0, 6, 12}});
  lead.push_back({9550, {0xB0, 64, 0}});
  if (gmOn) {
    lead.push_back({3840, {0xF0, 0x05, 0x7E, 0x7F, 0x09, 0x01, 0xF7}});
    lead.push_back({3841, {0xC0, 99}});
    lead.push_back({3842, {0xB0, 10, 5}});
  }
  std::vector<std::pair<int, Bytes>> late = {{4800, {0xB1, 0, 8}}, {4800, {0xC1, 30}},
                                             {4810, {0xB1, 11, 50}}, {4820, {0xD1, 70}},
                                             {4830, {0xB1, 100, 2}}, {4830, {0xB1, 101, 0}},
                                             {4840, {0xB1, 6, 70}},  {4900, {0x91, 50, 80}},
                                             {5200, {0x81, 50, 0}}};
  std::vector<std::pair<int, Bytes>> drums;
  for (int tick = 0; tick < 9600; tick += 120) {
    drums.push_back({tick, {0x99, 42, 70}});
    drums.push_back({tick + 60, {0x89, 42, 0}});
  }
  for (auto* t : {&lead, &late, &drums}) {
    std::stable_sort(t->begin(), t->end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const std::vector<std::pair<int, Bytes>> conductor = {{0, Tempo(500000)}};
  return Smf(1, 480, {TrackAt(conductor), TrackAt(lead), TrackAt(late), TrackAt(drums)});
}

// Before and after a program and its bank, the reset and the late channel's start.
constexpr double kStateTargets[] = {6.0, 0.5, 1.07, 2.5, 4.2, 3.0, 9.0, 1.5};

// On the built-in synthesizer, reset for each stream, each chase alone
// leaves the channels as straight play.
TEST_F(SeekTest, ChaseOfResetsAndBanksLeavesTheChannelsAsStraightPlay) {
  for (bool gmOn : {false, true}) {
    const std::vector<Message> whole = Whole(StateSong(gmOn), 0);
    ASSERT_EQ(PlayList({Write(StateSong(gmOn))}), 0);
    ASSERT_TRUE(RunToIdle());  // so that no message of the first stream is logged after the clear
    for (double s : kStateTargets) {
      log->clear();
      ASSERT_TRUE(player.SeekTo(s));
      ASSERT_TRUE(RunToIdle());
      ExpectSeekedMatches(whole, Log(), 0, s);
    }
    Stop();
    log->clear();
  }
}

// A port keeps what it was sent: after the song has played to its end, each
// seek, back or on, leaves the device as straight play from a reset device.
TEST_F(SeekTest, SeeksOnAPortPutBackWhatCameLater) {
  player.DeviceIndex = 2;
  for (bool gmOn : {false, true}) {
    const std::vector<Message> whole = Whole(StateSong(gmOn), 1);
    ASSERT_EQ(PlayList({Write(StateSong(gmOn))}), 0);
    ASSERT_TRUE(RunToIdle());
    for (double s : kStateTargets) {
      const size_t from = logs[1]->messages().size();
      ASSERT_TRUE(player.SeekTo(s));
      ASSERT_TRUE(RunToIdle());
      ExpectSeekedMatches(whole, logs[1]->messages(), from, s, 0);
    }
    Stop();
    logs[1]->clear();
  }
}

TEST_F(SeekTest, SeekWithNothingPlayingTellsWhy) { EXPECT_FALSE(player.SeekTo(1)); }

}  // namespace
}  // namespace enginetest
