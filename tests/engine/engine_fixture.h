// Shared pieces of the engine tests: songs built from bytes, a view that
// records what the engine shows, and a notify queue the test drives by hand
// so that StreamDone runs on the test's thread exactly when the test says.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/mdl_midi.h"
#include "platform/midi/event_log_device.h"
#include "platform/midi/manual_queue.h"
#include "smf_bytes.h"

namespace enginetest {

using smf::Be32;
using smf::Bytes;
using smf::Cat;
using smf::Header;
using smf::Smf;
using smf::Text;
using smf::Track;
using smf::Vlq;

// A one-track format-0 song at 96 ticks per quarter note.
Bytes Song(const Bytes& events);

class RecordingView final : public Mdl_Midi::PlayerView {
 public:
  void SetCaption(const QString& text) override { caption = text; }
  void SetCopyrightCaption(const QString& text) override { copyright = text; }
  void SetNowTempoCaption(const QString& text) override { nowTempo = text; }
  int TempoValue() const override { return tempo; }
  void SetMarqueeEnabled(bool on) override { marquee = on; }
  QString SelectedDeviceText() const override { return device; }
  bool GoOnAfterSong() override { return ++songsEnded < songsToPlay; }
  void PlaybackIdle() override { idle = true; }
  void PlayResult(const QString& path, int32_t code) override { results.push_back({path, code}); }

  QString caption, copyright, nowTempo, device;
  int tempo = 100;
  bool marquee = false;
  bool idle = false;
  int songsToPlay = 1;  // song ends before playback is let run out
  int songsEnded = 0;
  std::vector<std::pair<QString, int32_t>> results;
};

// One stream event as it stands in StreamBuf.
struct Event {
  int32_t offset = 0;
  int32_t delta = 0;
  uint32_t word = 0;
  Bytes params;
};
std::vector<Event> DecodeBuffer();  // the events of the last hand-over

class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  QString Write(const Bytes& bytes, const QString& name = QStringLiteral("song.mid"));
  // Makes paths the playlist, starts entry index and returns PlayMidi's code.
  int32_t PlayList(const QStringList& paths, int index = 0);
  int32_t Play(const Bytes& song) { return PlayList({Write(song)}); }
  // Delivers notifications until playback is idle; false if it never got there.
  bool RunToIdle(int maxNotifications = 100000);
  // Delivers one buffer's MOM_DONE (and so the next fill).
  bool NextBuffer();
  // The device's messages as dump lines: microseconds, then the bytes in hex.
  std::vector<std::string> Sent() const;

  std::shared_ptr<midi::EventLog> log = std::make_shared<midi::EventLog>();
  RecordingView view;
  midi::ManualQueue queue;
  QTemporaryDir dir;
};

}  // namespace enginetest
