#include "app/headless.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <cstdio>

#include "app/stored_settings.h"
#include "engine/mdl_midi.h"
#include "platform/midi/midi_stream.h"
#include "platform/midi/notify_queue.h"
#include "platform/midi/stream_service.h"
#include "playlist/mdl_file.h"

namespace App {
namespace {

// The window's elements as a console: captions become comments, the tempo
// slider is the --tempo value, and the end of the last pass ends the run.
// Like the window, it owns the player it shows.
class ConsoleView final : public Mdl_Midi::PlayerView {
 public:
  ConsoleView(const PlayOptions& opts, QString device, std::function<void(const QString&)> comment)
      : tempo_(opts.tempo), loops_(opts.loops), device_(std::move(device)),
        comment_(std::move(comment)) {}

  void SetCaption(const QString& text) override { comment_(text); }
  void SetCopyrightCaption(const QString&) override {}
  void SetNowTempoCaption(const QString&) override {}
  int TempoValue() const override { return tempo_; }
  void SetMarqueeEnabled(bool) override {}
  QString SelectedDeviceText() const override { return device_; }

  bool GoOnAfterSong() override {
    const bool passEnds =
        player.FileList.size() == 1 || player.FileIndex == player.FileList.size() - 1;
    return !(passEnds && ++passes_ >= loops_);
  }
  void PlaybackIdle() override { Finish(); }
  void DeviceLost() override {
    if (firstFailure_ == 0) firstFailure_ = kDeviceLostExit;
    Finish();
  }
  void PlayResult(const QString& path, int32_t code) override {
    if (code == 0) return;
    if (firstFailure_ == 0) firstFailure_ = code;
    std::fprintf(stderr, "tavik: %s: %s\n", qPrintable(path),
                 qPrintable(Mdl_Midi::PlayResultText(code)));
    // Codes 5 and 6 leave the song playing; any other failure leaves nothing to wait for.
    if (code != 5 && code != 6) Finish();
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

  int exitCode() const { return firstFailure_; }

  Mdl_Midi::Player player{*this, midi::Streams()};

 private:
  int tempo_;
  int loops_;
  int passes_ = 0;
  QString device_;
  std::function<void(const QString&)> comment_;
  int32_t firstFailure_ = 0;
  bool finishing_ = false;
};

ConsoleView* current = nullptr;  // the running playlist's, for RequestStop

QString DeviceName(int deviceIndex) {
  midi::MIDIOUTCAPSA caps;
  midi::midiOutGetDevCapsA(static_cast<uint32_t>(deviceIndex - 1), &caps, midi::kOutCapsSize);
  return QString::fromUtf8(caps.szPname);
}

std::optional<int> IntIn(const QString& text, int low, int high) {
  bool ok = false;
  const int v = text.toInt(&ok);
  if (!ok || v < low || v > high) return std::nullopt;
  return v;
}

}  // namespace

int Usage() {
  std::fprintf(stderr,
               "usage: tavik [FILE...]\n"
               "       tavik --dump [--tempo PCT] [--realtime] [--loops N] FILE...\n"
               "       tavik --list-devices\n"
               "       tavik --play [--device N] [--tempo PCT] [--loops N] FILE...\n"
               "       tavik --render OUT [--tempo PCT] [--soundfont SF2] [--loops N] FILE...\n"
               "FILE is a path or '#' and a resource number; PCT is 10..200.\n");
  return kUsageExit;
}

std::optional<PlayOptions> ParsePlayOptions(
    QStringList args, const QStringList& valueOptions,
    const std::function<bool(const QString&, const QString&)>& extra) {
  PlayOptions opts;
  while (!args.isEmpty() && args.front().startsWith(QLatin1String("--"))) {
    const QString name = args.takeFirst();
    if (name == QLatin1String("--")) break;
    const bool known = name == QLatin1String("--tempo") || name == QLatin1String("--loops") ||
                       valueOptions.contains(name);
    if (!known || args.isEmpty()) {
      std::fprintf(stderr, "tavik: %s: %s\n", qPrintable(name),
                   known ? "needs a value" : "unknown option");
      return std::nullopt;
    }
    const QString value = args.takeFirst();
    std::optional<int> number;
    if (name == QLatin1String("--tempo") && (number = IntIn(value, 10, 200))) {
      opts.tempo = *number;
    } else if (name == QLatin1String("--loops") && (number = IntIn(value, 1, 1000000))) {
      opts.loops = *number;
    } else if (!valueOptions.contains(name) || !extra || !extra(name, value)) {
      std::fprintf(stderr, "tavik: %s: bad value '%s'\n", qPrintable(name), qPrintable(value));
      return std::nullopt;
    }
  }
  if (args.isEmpty()) {
    std::fprintf(stderr, "tavik: no FILE given\n");
    return std::nullopt;
  }
  opts.files = args;
  return opts;
}

int RunPlaylist(const PlayOptions& opts, int deviceIndex, midi::ClockMode clock,
                std::function<void(const QString&)> comment) {
  midi::SetClockMode(clock);
  UseStoredCodePage();
  midi::SetDeviceLostHandler(&Mdl_Midi::Player::DeviceLost);
  midi::UseQtEventLoop(QCoreApplication::instance());
  ConsoleView view(opts, DeviceName(deviceIndex), std::move(comment));
  current = &view;
  Mdl_Midi::Player& player = view.player;
  Mdl_File::ListCommandLineFiles(opts.files, player.FileList);
  player.FileIndex = 0;
  player.DeviceIndex = deviceIndex;
  QMetaObject::invokeMethod(
      QCoreApplication::instance(), [&player] { player.PlayMidi(player.FileList.at(0)); },
      Qt::QueuedConnection);
  QCoreApplication::exec();
  current = nullptr;
  return view.exitCode();
}

void RequestStop() {
  if (current) current->Finish();
}

}  // namespace App
