// --play: the playlist in real time on one of the system's devices, until it
// has played through or Ctrl-C (SIGINT) or SIGTERM asks it to stop.
//
// Threads: the signal handler only writes a byte into a pipe; the main
// thread's event loop reads it and stops playback there.
#include <fcntl.h>
#include <unistd.h>

#include <QSocketNotifier>
#include <csignal>
#include <cstdio>

#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "platform/midi/midi_stream.h"

namespace App {
namespace {

int stopPipe[2] = {-1, -1};

void OnStopSignal(int) {
  const char byte = 1;
  [[maybe_unused]] const ssize_t n = write(stopPipe[1], &byte, 1);
}

// Ctrl-C during play: the stop goes through the engine like the window's Stop,
// so the service sends its note-offs and nothing is left sounding.
class StopOnSignal {
 public:
  StopOnSignal() {
    if (pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    notifier_ = std::make_unique<QSocketNotifier>(stopPipe[0], QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, [] {
      char byte;
      while (read(stopPipe[0], &byte, 1) > 0) {}
      RequestStop();
    });
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
  }
  ~StopOnSignal() {
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    notifier_.reset();
    for (int& fd : stopPipe) {
      if (fd >= 0) ::close(fd);
      fd = -1;
    }
  }

 private:
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace

int RunPlay(const QStringList& args) {
  const midi::SynthOptions synth = StoredSynthOptions();
  int device = -1;  // the last entry, the synthesizer, unless one is named
  const auto opts = ParsePlayOptions(args, {QStringLiteral("--device")},
                                     [&](const QString&, const QString& value) {
                                       bool ok = false;
                                       device = value.toInt(&ok);
                                       return ok && device >= 0;
                                     });
  if (!opts) return Usage();
  // The synthesizer and the mapper play through it: it loads while the ports
  // are listed.
  if (device <= 0) midi::Synth::Preload(synth);
  midi::SetDeviceTable(midi::SystemDeviceTable(synth));
  const int last = static_cast<int>(midi::midiOutGetNumDevs());
  if (device < 0) device = last;
  if (device > last) return Usage();
  midi::Synth::PreloadFor(device, synth);
  StopOnSignal stopOnSignal;
  return RunPlaylist(*opts, device, midi::ClockMode::Real, [](const QString& caption) {
    std::fprintf(stderr, "%s\n", qPrintable(caption));
  });
}

}  // namespace App
