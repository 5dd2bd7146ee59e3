#include "app/headless.h"

#include <QCoreApplication>
#include <QFile>
#include <QMetaObject>
#include <QTimer>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "app/stored_settings.h"
#include "app/console.h"
#include "engine/mdl_midi.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/notify_queue.h"
#include "sound/stream/stream_service.h"
#include "playlist/paths/mdl_file.h"

namespace App {
namespace {

// The window's elements as a console: captions become comments, the tempo
// slider is the --tempo value, and the end of the last pass ends the run.
// Like the window, it owns the player it shows.
class ConsoleView final : public Mdl_Midi::PlayerView {
 public:
  ConsoleView(const PlayOptions& opts, QString device, std::function<void(const QString&)> comment,
              std::function<void(const QString&)> lyricLine)
      : tempo_(opts.tempo), loops_(opts.loops), given_(opts.files), device_(std::move(device)),
        comment_(std::move(comment)), lyricLine_(std::move(lyricLine)) {
    if (!lyricLine_) return;
    lyricTimer_.setInterval(kLyricLook);
    QObject::connect(&lyricTimer_, &QTimer::timeout, [this] { FollowLyrics(); });
    lyricTimer_.start();
  }

  void SetCaption(const QString& text) override { comment_(text); }
  void SetCopyrightCaption(const QString&) override {}
  void SetNowTempoCaption(const QString&) override {}
  int TempoValue() const override { return tempo_; }
  void SetMarqueeEnabled(bool) override {}
  QString SelectedDeviceText() const override { return device_; }
  void SongLoading(const QString& path) override {
    midi::Synth::UseSongSoundfont(QFile::encodeName(Mdl_File::SongSoundfont(path)).toStdString());
  }

  bool GoOnAfterSong() override {
    // A song alone that played its loop has had its passes.
    const bool looped = player.LoopPoints.on && player.Song().loop.Found();
    if (looped && player.FileList.size() == 1) return false;
    const bool passEnds =
        player.FileList.size() == 1 || player.FileIndex == player.FileList.size() - 1;
    return !(passEnds && ++passes_ >= loops_);
  }
  void PlaybackIdle() override { Finish(); }
  void DeviceLost() override {
    if (firstFailure_ == 0) firstFailure_ = kDeviceLostExit;
    Finish();
  }
  // A failure that leaves the song playing still has its message; one that
  // does not ends the run only when the player says playback has ended.
  void PlayResult(const QString& path, Mdl_Midi::PlayCode code) override {
    if (Mdl_Midi::Plays(code)) ++played_;
    lyricsBegun_ = -1;
    if (code == Mdl_Midi::kPlayed) return;
    if (firstFailure_ == 0) firstFailure_ = code;
    // The playlist holds the path with its name looked up, which is empty
    // for a missing file: name it as it was given. FileIndex may have moved
    // on already, when the song's end was in its first buffer.
    const QString named = given_.value(player.FileList.indexOf(path), path);
    std::fprintf(stderr, "tavik: %s: %s\n", qPrintable(Printable(named)),
                 qPrintable(Mdl_Midi::PlayResultText(code)));
  }

  // Stops playback (no note left sounding) and ends the event loop, once
  // control is back in the loop: never from inside an engine call.
  void Finish() {
    if (finishing_) return;
    finishing_ = true;
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this] {
          player.StopPlay();
          QCoreApplication::exit(0);
        },
        Qt::QueuedConnection);
  }

  PlaylistEnd end() const { return {firstFailure_, played_}; }

  Mdl_Midi::Player player{*this, midi::Streams()};

 private:
  static constexpr int kLyricLook = 10;  // ms between looks at the song's place

  // Each line begun since the last look, in order; a jump back (a repeat, a
  // loop) gives the line it lands in.
  void FollowLyrics() {
    const std::vector<Mdl_Midi::LyricLine>& lines = player.Song().lyricLines;
    if (lines.empty() || player.Status() != Mdl_Midi::PlayStatus::Playing) return;
    const int begun = Mdl_Midi::LineBegunAt(lines, std::llround(player.Position() * 1e6));
    const int from = begun < lyricsBegun_ ? begun : lyricsBegun_ + 1;
    for (int k = std::max(from, 0); k <= begun; ++k) lyricLine_(lines[k].Text());
    lyricsBegun_ = begun;
  }

  int tempo_;
  int loops_;
  int passes_ = 0;
  int played_ = 0;
  QStringList given_;  // the files as the command line gave them
  QString device_;
  std::function<void(const QString&)> comment_;
  std::function<void(const QString&)> lyricLine_;
  QTimer lyricTimer_;
  int lyricsBegun_ = -1;  // the last line told of in this song
  int32_t firstFailure_ = 0;
  bool finishing_ = false;
};

ConsoleView* current = nullptr;  // the running playlist's, for RequestStop

QString DeviceName(int deviceIndex) {
  midi::MIDIOUTCAPSA caps;
  midi::midiOutGetDevCapsA(static_cast<uint32_t>(deviceIndex - 1), &caps, midi::kOutCapsSize);
  return QString::fromUtf8(caps.szPname);
}

}  // namespace

PlaylistEnd RunPlaylist(const PlayOptions& opts, int deviceIndex, midi::ClockMode clock,
                        const Shell::StopSignals& stop,
                        std::function<void(const QString&)> comment,
                        std::function<void(const QString&)> lyricLine) {
  if (stop.Caught() != 0) return {};
  midi::SetClockMode(clock);
  midi::SetBufferReturn(midi::BufferReturn::WhenTaken);
  UseStoredCodePage();
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  midi::UseQtEventLoop(QCoreApplication::instance());
  ConsoleView view(opts, DeviceName(deviceIndex), std::move(comment), std::move(lyricLine));
  current = &view;
  const auto stopOnSignal =
      QObject::connect(&stop, &Shell::StopSignals::Received, [&view] { view.Finish(); });
  Mdl_Midi::Player& player = view.player;
  Mdl_File::ListCommandLineFiles(opts.files, player.FileList);
  player.FileIndex = 0;
  player.DeviceIndex = deviceIndex;
  player.Reset = opts.reset;
  player.SetTranspose(opts.transpose);
  player.LoopPoints = {opts.loopPoints, opts.loops, false};
  QMetaObject::invokeMethod(
      QCoreApplication::instance(),
      [&player, start = opts.start] { player.PlayMidi(player.FileList.at(0), start); },
      Qt::QueuedConnection);
  QCoreApplication::exec();
  QObject::disconnect(stopOnSignal);
  current = nullptr;
  return view.end();
}

void RequestStop() {
  if (current) current->Finish();
}

}  // namespace App
