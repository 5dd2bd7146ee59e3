#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/mdl_midi.h"
#include "engine/shared_state.h"
#include "engine/song_load.h"
#include "engine/view_access.h"
#include "playlist/mdl_file.h"

namespace Mdl_Midi {
namespace {

constexpr int32_t kShortData = 8;
// A software synthesizer whose window (class "TForm1", titled with its device
// name) is asked to close when its device is opened.
const QString kSoftSynthName = QStringLiteral("音楽ﾂｸｰﾙ95のｿﾌﾄｳｴｱMIDI音源");

class BlankView final : public PlayerView {
 public:
  void SetCaption(const QString&) override {}
  void SetCopyrightCaption(const QString&) override {}
  void SetNowTempoCaption(const QString&) override {}
  int TempoValue() const override { return 100; }
  void SetMarqueeEnabled(bool) override {}
  QString SelectedDeviceText() const override { return QString(); }
};

PlayerView* currentView = nullptr;

bool OpenStream(PlayerState& s) {
  uint32_t device = static_cast<uint32_t>(DeviceIndex - 1);  // position 0 is the mapper, -1
  if (midi::midiStreamOpen(&s.hStream, &device, 1, &StreamDone, 0, midi::CALLBACK_FUNCTION) !=
      midi::MMSYSERR_NOERROR) {
    s.hStream = 0;
    return false;
  }
  return true;
}

void CloseSoftSynthWindow() {
  if (View().SelectedDeviceText() == kSoftSynthName) {
    // No window of that program can exist on this platform: there is nothing to close.
  }
}

bool PrepareHeader(PlayerState& s) {
  s.StreamHdr = midi::MIDIHDR{};
  s.StreamHdr.lpData = s.StreamBuf.data();
  s.StreamHdr.dwBufferLength = kStreamBufSize;
  s.StreamHdr.dwFlags = 0;
  return midi::midiOutPrepareHeader(s.hStream, &s.StreamHdr, midi::kStreamHdrSize) ==
         midi::MMSYSERR_NOERROR;
}

// 0, or 5 / 6 when the tempo / time-division property is refused.
int32_t SetStreamProperties(PlayerState& s) {
  s.Tempo = kLoadTempo;
  int32_t result = 0;
  midi::MIDIPROPTEMPO tempo;
  tempo.dwTempo = static_cast<uint32_t>(s.Tempo);
  if (midi::midiStreamProperty(s.hStream, &tempo, midi::MIDIPROP_SET | midi::MIDIPROP_TEMPO) !=
      midi::MMSYSERR_NOERROR) {
    result = 5;
  }
  midi::MIDIPROPTIMEDIV division;
  division.dwTimeDiv = static_cast<uint32_t>(s.TimeDiv);
  if (midi::midiStreamProperty(s.hStream, &division,
                               midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV) !=
      midi::MMSYSERR_NOERROR) {
    result = 6;
  }
  return result;
}

// Loads and checks the song; a fault anywhere in it throws ReadFault.
int32_t LoadSong(PlayerState& s, const QString& path) {
  if (!LoadSongData(s, path)) return 9;
  if (const int32_t code = CheckHeader(s)) return code;
  const int32_t properties = SetStreamProperties(s);
  if (const int32_t code = WalkTracks(s)) return code;
  return properties;
}

void StartPlaying(PlayerState& s, const QString& path) {
  s.Playing = true;
  s.Looped = false;
  s.CurTrack = 0;
  s.SentTicks = 0;  // a song cut off mid-run may have left ticks behind
  s.Merge.Start(s.TrackWait);
  NextPending = false;
  PlayerView& view = View();
  view.SetCaption(QStringLiteral("Tavik") + QStringLiteral("Play ->") + path);
  view.SetCopyrightCaption(QString());
  ScrollText = path.startsWith(QLatin1Char('#'))
                   ? QStringLiteral("     ResID->") + path.mid(1)
                   : QStringLiteral("     FileName->") + Mdl_File::FilePart(path);
  view.SetMarqueeEnabled(true);
  KGTempoSet();
  FillStreamBuffer();
  midi::midiStreamRestart(s.hStream);
}

int32_t StartSong(const QString& path) {
  PlayerState& s = State();
  s.LoopOne = FileList.size() - 1 == 0;
  CloseStream();
  ResetPlayer();
  if (!OpenStream(s)) return 1;
  CloseSoftSynthWindow();
  if (!PrepareHeader(s)) {
    CloseStream();
    return 2;
  }
  int32_t code = 0;
  try {
    code = LoadSong(s, path);
  } catch (const ReadFault&) {
    code = kShortData;
  }
  if (code != 0 && code != 5 && code != 6) {
    CloseStream();
    return code;
  }
  StartPlaying(s, path);
  return code;
}

}  // namespace

PlayerState& State() {
  static PlayerState state;
  return state;
}

void SetView(PlayerView* view) { currentView = view; }

PlayerView& View() {
  static BlankView blank;
  return currentView ? *currentView : blank;
}

int32_t PlayMidi(QString path) {
  const int32_t code = StartSong(path);
  View().PlayResult(path, code);
  return code;
}

void ResetPlayer() {
  PlayerState& s = State();
  s.StreamBuf.assign(kStreamBufSize, 0);
  s.hStream = 0;
  s.Playing = false;
  s.TempoRate = 1.0f;
}

void CloseStream() {
  PlayerState& s = State();
  if (s.hStream == 0) return;
  s.Playing = false;  // before the stop, so that a buffer it returns is not refilled
  midi::midiStreamStop(s.hStream);
  midi::midiOutUnprepareHeader(s.hStream, &s.StreamHdr, midi::kStreamHdrSize);
  midi::midiStreamClose(s.hStream);
  s.hStream = 0;
}

void StopPlay() {
  PlayerView& view = View();
  view.SetCaption(QStringLiteral("Tavik"));
  view.SetCopyrightCaption(QStringLiteral(" Not Entry"));
  view.SetMarqueeEnabled(false);
  CloseStream();
  PlayerState& s = State();
  s.SongData = QByteArray();
  s.StreamBuf.clear();
  s.StreamBuf.shrink_to_fit();
  s.StreamHdr.lpData = nullptr;
}

void SetTempoRate(float rate) {
  const long percent = std::lrint(rate * 100.0f);
  if (percent <= 0 || percent > INT32_MAX) {
    std::fprintf(stderr, "Mdl_Midi::SetTempoRate: rate %g is out of range\n",
                 static_cast<double>(rate));
    return;
  }
  PlayerState& s = State();
  midi::MIDIPROPTEMPO tempo;
  tempo.dwTempo = static_cast<uint32_t>(s.Tempo / static_cast<int32_t>(percent) * 100);
  s.TempoRate = rate;
  midi::midiStreamProperty(s.hStream, &tempo, midi::MIDIPROP_SET | midi::MIDIPROP_TEMPO);
}

void StreamDone(midi::HMIDISTRM, uint32_t message, uintptr_t, uintptr_t, uintptr_t) {
  if (message != midi::MOM_DONE) return;
  if (NextPending) {
    NextPending = false;
    StopPlay();
    PlayMidi(FileList.value(FileIndex));
  } else if (State().Playing) {
    FillStreamBuffer();
  } else {
    View().PlaybackIdle();
  }
}

QString PlayResultText(int32_t code) {
  static const char* const kTexts[] = {
      "正常に演奏されました",
      "midiStreamOpenが失敗しました",
      "midiOutPrepareHeaderが失敗しました",
      "MIDIファイルではありません",
      "対応していないフォーマットです",
      "midiStreamPropertyでテンポの設定に失敗しました",
      "midiStreamPropertyで時分割の設定に失敗しました",
      "トラックヘッダーが不正です",
      "データ長がたりません",
      "指定ファイルが開けません",
  };
  if (code < 0 || code > 9) return QStringLiteral("不正なエラーコードです");
  return QString::fromUtf8(kTexts[code]);
}

void KGTempoSet() {
  PlayerView& view = View();
  const int value = view.TempoValue();
  const QString digits = QString::number(value);
  view.SetNowTempoCaption(QString(std::max<qsizetype>(0, 4 - digits.size()), QLatin1Char(' ')) +
                          digits + QLatin1Char('%'));
  SetTempoRate(static_cast<float>(value / 100.0));
}

}  // namespace Mdl_Midi
