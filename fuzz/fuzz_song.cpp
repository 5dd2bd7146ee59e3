// Song bytes loaded with PlayMidi and played to their end on the virtual
// clock into an event log: at the tempo rate 10 %, 100 % or 200 %, as a
// single song that repeats or as a playlist of two entries. Afterwards the
// result code is one of PlayMidi's, no buffer went missing and no note is
// left sounding.
//
// Each play opens a stream with a thread of its own, which costs more than
// most songs take to play; so each input plays once, in the one of the six
// ways its size picks, which byte mutations leave as it was.
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <QStringList>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "engine/mdl_midi.h"
#include "engine/shared_state.h"
#include "engine_harness.h"
#include "platform/midi/event_log_device.h"
#include "platform/midi/manual_queue.h"

namespace {

constexpr int kTempos[] = {10, 100, 200};
constexpr int kSongsPerPlay = 2;     // a repeat, or the playlist's second entry
constexpr int kMaxBuffers = 300;  // a long song is stopped after this many
constexpr auto kHang = std::chrono::seconds(20);

class FuzzView final : public Mdl_Midi::PlayerView {
 public:
  void SetCaption(const QString&) override {}
  void SetCopyrightCaption(const QString&) override {}
  void SetNowTempoCaption(const QString&) override {}
  int TempoValue() const override { return tempo; }
  void SetMarqueeEnabled(bool) override {}
  QString SelectedDeviceText() const override { return {}; }
  bool GoOnAfterSong() override { return ++songsEnded < kSongsPerPlay; }
  void PlaybackIdle() override { idle = true; }

  int tempo = 100;
  int songsEnded = 0;
  bool idle = false;
};

struct Harness {
  std::shared_ptr<midi::EventLog> log = std::make_shared<midi::EventLog>();
  midi::ManualQueue queue;
  FuzzView view;
  QTemporaryDir folder;  // removed with the harness at the process's end
  QString path;
};

Harness& TheHarness() {
  static Harness h;
  return h;
}

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "fuzz_song: %s\n", what.c_str());
  std::abort();
}

void Play(Harness& h, int tempo, bool repeat) {
  h.log->clear();
  h.view = FuzzView{};
  h.view.tempo = tempo;
  FileList = repeat ? QStringList{h.path} : QStringList{h.path, h.path};
  FileIndex = 0;
  const int32_t code = Mdl_Midi::PlayMidi(h.path);
  if (code < 0 || code > 9) Fail("PlayMidi gave " + std::to_string(code));
  const bool plays = code == 0 || code == 5 || code == 6;
  for (int buffers = 0; plays && !h.view.idle && buffers < kMaxBuffers; ++buffers) {
    if (!h.queue.RunOne(kHang)) Fail("no buffer came back: playback is stuck");
  }
  Mdl_Midi::StopPlay();
  h.queue.Drain();
  const std::string hanging = harness::HangingNote(h.log->messages());
  if (!hanging.empty()) Fail(hanging + " after the stop");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Harness& h = TheHarness();
  h.path = h.folder.filePath(QStringLiteral("song.mid"));
  midi::SetDeviceTable(midi::EventLogTable(h.log));
  midi::SetClockMode(midi::ClockMode::Virtual);
  midi::SetNotifyQueue(&h.queue);
  Mdl_Midi::SetView(&h.view);
  DeviceIndex = 0;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Harness& h = TheHarness();
  {
    QFile file(h.path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) Fail("cannot write the song");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  const size_t way = size % 6;
  Play(h, kTempos[way % 3], way < 3);
  return 0;
}
