// The engine on the real stream service, playing into event-log devices, with
// the test's thread as the engine's thread: it runs the buffer-done calls
// itself, so every call into the engine comes from one thread.
//
// Devices: list position 0 (the mapper) and 1 play into logs[0], position 2
// into logs[1].
#pragma once

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "platform/midi/event_log_device.h"
#include "platform/midi/manual_queue.h"
#include "platform/midi/output_device.h"
#include "song_maker.h"

namespace stress {

class RigView final : public Mdl_Midi::PlayerView {
 public:
  void SetCaption(const QString& text) override { caption = text; }
  void SetCopyrightCaption(const QString&) override {}
  void SetNowTempoCaption(const QString& text) override { nowTempo = text; }
  int TempoValue() const override { return tempo; }
  void SetMarqueeEnabled(bool) override {}
  QString SelectedDeviceText() const override { return {}; }
  bool GoOnAfterSong() override { return ++songsEnded < songsToPlay; }
  void PlaybackIdle() override { idle = true; }
  void PlayResult(const QString& path, int32_t code) override { results.push_back({path, code}); }

  QString caption, nowTempo;
  int tempo = 100;
  int songsToPlay = INT_MAX;  // playback ends once this many songs have ended
  int songsEnded = 0;
  bool idle = false;
  std::vector<std::pair<QString, int32_t>> results;
};

class Rig {
 public:
  explicit Rig(midi::ClockMode clock);
  ~Rig();

  QString Write(const songs::Bytes& song, const QString& name);
  // Makes paths the playlist and plays entry index; PlayMidi's code.
  int32_t PlayList(const QStringList& paths, int index = 0);
  // Runs buffer-done calls until the view reports playback idle; false when
  // none comes for `quiet`, or after `limit` calls.
  bool RunToIdle(std::chrono::milliseconds quiet = std::chrono::seconds(10), int limit = 1000000);
  // Runs the calls that come within `span`.
  int RunFor(std::chrono::microseconds span);
  // Stops playback and runs what the stop leaves posted.
  void Stop();
  // "" when no device was left with a note sounding, else what was.
  std::string Hanging() const;
  size_t Messages() const;

  std::shared_ptr<midi::EventLog> logs[2];
  midi::ManualQueue queue;
  RigView view;
  QTemporaryDir dir;
};

}  // namespace stress
