// One player on the real stream service, shared by the engine tests, the
// stress rig and the song fuzzer: it plays into event-log devices on a clock
// of the caller's choice, and the caller's thread is the engine's thread, as
// it runs the buffer-done calls itself through a manual notify queue.
//
// Devices: list position 0 (the mapper) and 1 play into logs[0], as into the
// built-in synthesizer (reset for each stream); position 2 into logs[1], as
// into a MIDI port (which keeps its state).
//
// Threads: one harness per thread that plays; the stream service's settings
// (device table, clock, notify queue) are the process's, so one harness at a
// time sets them.
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/player_record.h"  // the tests reach the state record through StateOf
#include "sound/stream/event_log_device.h"
#include "sound/stream/manual_queue.h"
#include "sound/stream/output_device.h"

namespace harness {

// The first note the messages leave sounding: a note-on on a channel and key
// with no note-off after it, or a sustain pedal left down. "" when none is.
std::string HangingNote(const std::vector<midi::LoggedMessage>& messages);

// The window's elements as plain fields, recording what the engine shows.
class TestView final : public Mdl_Midi::PlayerView {
 public:
  void SetCaption(const QString& text) override { caption = text; }
  void SetCopyrightCaption(const QString& text) override { copyright = text; }
  void SetNowTempoCaption(const QString& text) override { nowTempo = text; }
  int TempoValue() const override { return tempo; }
  void SetMarqueeEnabled(bool on) override { marquee = on; }
  QString SelectedDeviceText() const override { return device; }
  bool GoOnAfterSong() override { return ++songsEnded < songsToPlay; }
  void PlaybackIdle() override { idle = true; }
  void PlayResult(const QString& path, Mdl_Midi::PlayCode code) override {
    results.push_back({path, code});
  }
  void DeviceLost() override { lost = true; }
  void ShowReason(const QString& text) override { reasons.push_back(text); }

  QString caption, copyright, nowTempo, device;
  int tempo = 100;
  bool marquee = false;
  bool idle = false;
  bool lost = false;
  int songsToPlay = INT_MAX;  // playback ends once this many songs have ended
  int songsEnded = 0;
  std::vector<std::pair<QString, int32_t>> results;
  QStringList reasons;
};

class EngineHarness {
 public:
  explicit EngineHarness(midi::ClockMode clock = midi::ClockMode::Virtual);
  // Stops playback and gives the service back its default settings.
  ~EngineHarness();
  EngineHarness(const EngineHarness&) = delete;
  EngineHarness& operator=(const EngineHarness&) = delete;

  // Writes a song into the harness's folder; its path.
  QString Write(const std::vector<uint8_t>& song, const QString& name = QStringLiteral("song.mid"));
  // Makes paths the playlist and plays entry index; PlayMidi's code.
  int32_t PlayList(const QStringList& paths, int index = 0);
  // Runs one buffer-done call (and so the next fill); false if none came.
  bool NextBuffer(std::chrono::milliseconds quiet = std::chrono::seconds(10));
  // Runs buffer-done calls until the view reports playback idle; false when
  // none comes for `quiet`, or after `limit` calls.
  bool RunToIdle(int limit = 1000000, std::chrono::milliseconds quiet = std::chrono::seconds(10));
  // Runs the calls that come within `span`; how many came.
  int RunFor(std::chrono::microseconds span);
  // Stops playback and runs what the stop leaves posted.
  void Stop();
  // The messages logs[device] was sent, as dump lines: microseconds, then the bytes in hex.
  std::vector<std::string> Sent(int device = 0) const;
  // "" when no device was left with a note sounding, else what was.
  std::string Hanging() const;
  size_t Messages() const;

  std::shared_ptr<midi::EventLog> logs[2] = {std::make_shared<midi::EventLog>(),
                                             std::make_shared<midi::EventLog>()};
  midi::ManualQueue queue;
  TestView view;
  QTemporaryDir dir;
  Mdl_Midi::Player player{view, midi::Streams()};
};

}  // namespace harness
