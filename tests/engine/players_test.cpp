// Players own their state: two play side by side in one process, and each
// plays through the service it was given.
#include <gmock/gmock.h>

#include "engine_fixture.h"

namespace enginetest {
namespace {

using PlayersTest = EngineTest;

// Notes on one channel, a tick apart: several buffers' worth, so that the
// two players' buffer-done calls interleave.
Bytes ChannelSong(uint8_t channel, int notes) {
  // A text event at tick 0 tells the songs apart, 'a' for channel 0 and 'b' for channel 1, so a
  // label that reached the wrong player would show in ScrollText.
  Bytes events;
  for (int i = 0; i < notes; ++i) {
    const uint8_t key = static_cast<uint8_t>(40 + i % 40);
    events.insert(events.end(), {0x01, static_cast<uint8_t>(0x90 | channel), key, 0x64, 0x01,
                                 static_cast<uint8_t>(0x80 | channel), key, 0x00});
  }
  const Bytes text = {0x00, 0xFF, 0x01, 0x01, static_cast<uint8_t>('a' + channel)};
  return Song(Cat({text, events}));
}

TEST_F(PlayersTest, TwoPlayersSideBySideEachSendOnlyTheirOwnSong) {
  // The view is declared before the player that is given it, so it is destroyed after that player.
  // Its tempo of 150 differs from the fixture's 100, so a rate shared by both players would change
  // the times in a log.
  harness::TestView otherView;
  otherView.songsToPlay = 1;
  otherView.tempo = 150;
  Mdl_Midi::Player other(otherView, midi::Streams());
  other.DeviceIndex = 2;  // logs[1]
  player.DeviceIndex = 1;  // logs[0]
  const QString songA = Write(ChannelSong(0, 1500), QStringLiteral("a.mid"));
  const QString songB = Write(ChannelSong(1, 1000), QStringLiteral("b.mid"));

  // Each alone first: what its device is to receive.
  ASSERT_EQ(PlayList({songA}), 0);
  ASSERT_TRUE(RunToIdle());
  const std::vector<std::string> aloneA = Sent(0);
  other.FileList = {songB};
  ASSERT_EQ(other.PlayMidi(songB), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return otherView.idle; }));
  const std::vector<std::string> aloneB = Sent(1);
  // 1500 notes make 3000 messages and 1000 notes make 2000; these bounds keep the comparison
  // further down from passing on two nearly empty logs.
  ASSERT_GT(aloneA.size(), 2000u);
  ASSERT_GT(aloneB.size(), 1500u);

  logs[0]->clear();
  logs[1]->clear();
  ResetView();
  // The flag is still true from the solo run; left so, the wait for both players would not depend
  // on the second song at all.
  otherView.idle = false;
  otherView.songsEnded = 0;
  ASSERT_EQ(PlayList({songA}), 0);
  ASSERT_EQ(other.PlayMidi(songB), 0);
  ASSERT_TRUE(queue.RunUntil([&] { return view.idle && otherView.idle; }));
  // Dump lines carry the time as well as the bytes, so equality also rules out one song shifting
  // the other's timing.
  EXPECT_EQ(Sent(0), aloneA);
  EXPECT_EQ(Sent(1), aloneB);
  EXPECT_EQ(player.ScrollText, QStringLiteral("     FileName->a.mid     text->a"));
  EXPECT_EQ(other.ScrollText, QStringLiteral("     FileName->b.mid     text->b"));
  EXPECT_EQ(view.nowTempo, QStringLiteral(" 100%"));
  EXPECT_EQ(otherView.nowTempo, QStringLiteral(" 150%"));
  // A stream stays open after its last song, so it is closed here while otherView still exists.
  other.StopPlay();
}

// The process's service, refusing one step.
class RefusingService final : public midi::StreamService {
 public:
  enum class Step { Open, Prepare, Tempo, Division };
  explicit RefusingService(Step step) : step_(step) {}

  midi::MMRESULT midiStreamOpen(midi::HMIDISTRM* phms, uint32_t* puDeviceID, uint32_t cMidi,
                                midi::MidiCallback callback, uintptr_t instance,
                                uint32_t fdwOpen) override {
    if (step_ == Step::Open) return midi::MMSYSERR_ERROR;
    return StreamService::midiStreamOpen(phms, puDeviceID, cMidi, callback, instance, fdwOpen);
  }
  midi::MMRESULT midiOutPrepareHeader(midi::HMIDISTRM hms, midi::MIDIHDR* pmh,
                                      uint32_t cbmh) override {
    if (step_ == Step::Prepare) return midi::MMSYSERR_NOMEM;
    return StreamService::midiOutPrepareHeader(hms, pmh, cbmh);
  }
  midi::MMRESULT midiStreamProperty(midi::HMIDISTRM hms, void* data, uint32_t property) override {
    // The set and get flags share the word with the property's number, so they are masked off
    // before the comparison.
    const uint32_t which = property & ~(midi::MIDIPROP_SET | midi::MIDIPROP_GET);
    if ((step_ == Step::Tempo && which == midi::MIDIPROP_TEMPO) ||
        (step_ == Step::Division && which == midi::MIDIPROP_TIMEDIV))
      return midi::MMSYSERR_INVALPARAM;
    return StreamService::midiStreamProperty(hms, data, property);
  }

 private:
  Step step_;
};

TEST_F(PlayersTest, ARefusedStepOfTheServiceGivesItsCode) {
  using Step = RefusingService::Step;
  const struct {
    const char* name;
    Step step;
    int32_t code;
  } cases[] = {
      {"open refused", Step::Open, 1},
      {"prepare refused: the stream is closed again", Step::Prepare, 2},
      {"tempo refused: the song plays", Step::Tempo, 5},
      {"time division refused: the song plays", Step::Division, 6},
  };
  const QString song = Write(Song({0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00}));
  for (const auto& c : cases) {
    // Each case gets a new service, view and player, declared so that the player is destroyed
    // before the two objects it was given.
    RefusingService service(c.step);
    harness::TestView refusedView;
    refusedView.songsToPlay = 1;
    Mdl_Midi::Player refused(refusedView, service);
    refused.FileList = {song};
    EXPECT_EQ(refused.PlayMidi(song), c.code) << c.name;
    EXPECT_EQ(refusedView.results.back().second, c.code) << c.name;
    // Codes 1 and 2 must leave no open stream, while 5 and 6 report a refused setting with the
    // stream open and the song running to its end.
    const bool plays = c.code >= 5;
    EXPECT_EQ(StateOf(refused).hStream != 0, plays) << c.name;
    if (plays) {
      EXPECT_TRUE(queue.RunUntil([&] { return refusedView.idle; })) << c.name;
    }
    refused.StopPlay();
    queue.Drain();
  }
  // Only the last two cases reach the device, with a note-on and a note-off each, hence four
  // lines. EndsWith leaves the leading times out of the check.
  EXPECT_THAT(Sent(0), ::testing::ElementsAre(::testing::EndsWith(" 90 3C 64"),
                                              ::testing::EndsWith(" 80 3C 00"),
                                              ::testing::EndsWith(" 90 3C 64"),
                                              ::testing::EndsWith(" 80 3C 00")));
}

}  // namespace
}  // namespace enginetest
