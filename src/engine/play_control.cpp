#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/mdl_midi.h"
#include "engine/player_record.h"
#include "engine/song_fetch.h"
#include "engine/song_load.h"
#include "engine/song_reset.h"
#include "playlist/paths/mdl_file.h"

namespace Mdl_Midi {
namespace {

// A software synthesizer whose window (class "TForm1", titled with its device
// name) is asked to close when its device is opened.
const QString kSoftSynthName = QStringLiteral("音楽ﾂｸｰﾙ95のｿﾌﾄｳｴｱMIDI音源");

// The stream moves the keys as it sends, so the change reaches what it holds already.
void ShiftKeys(Player& player) {
  midi::MIDIPROPTRANSPOSE shift;
  shift.semitones = StateOf(player).Transpose;
  player.Service().midiStreamProperty(StateOf(player).hStream, &shift,
                                      midi::MIDIPROP_SET | midi::MIDIPROP_TRANSPOSE);
}

bool OpenStream(Player& player) {
  PlayerState& s = StateOf(player);
  uint32_t device = static_cast<uint32_t>(player.DeviceIndex - 1);  // position 0 is the mapper, -1
  if (player.Service().midiStreamOpen(&s.hStream, &device, 1, &Player::StreamDone,
                                      reinterpret_cast<uintptr_t>(&player),
                                      midi::CALLBACK_FUNCTION) != midi::MMSYSERR_NOERROR) {
    s.hStream = 0;
    return false;
  }
  ShiftKeys(player);
  s.StreamTicks = 0;
  s.TempoEventSent = false;
  s.LeadTicks = 0;
  s.Passes.Clear();
  midi::MIDIOUTCAPSA caps;
  s.PortDevice = player.Service().midiOutGetDevCapsA(device, &caps, midi::kOutCapsSize) ==
                     midi::MMSYSERR_NOERROR &&
                 caps.wTechnology == midi::MOD_MIDIPORT;
  return true;
}

void CloseSoftSynthWindow(const Player& player) {
  if (player.View().SelectedDeviceText() == kSoftSynthName) {
    // No window of that program can exist on this platform: there is nothing to close.
  }
}

bool PrepareHeader(Player& player) {
  PlayerState& s = StateOf(player);
  s.StreamHdr = midi::MIDIHDR{};
  s.StreamHdr.lpData = s.StreamBuf.data();
  s.StreamHdr.dwBufferLength = kStreamBufSize;
  s.StreamHdr.dwFlags = 0;
  return player.Service().midiOutPrepareHeader(s.hStream, &s.StreamHdr, midi::kStreamHdrSize) ==
         midi::MMSYSERR_NOERROR;
}

// Played, or the code of the property the stream refused (the division's when both).
PlayCode SetStreamProperties(Player& player) {
  PlayerState& s = StateOf(player);
  midi::StreamService& service = player.Service();
  s.Tempo = kLoadTempo;
  PlayCode result = kPlayed;
  midi::MIDIPROPTEMPO tempo;
  tempo.dwTempo = static_cast<uint32_t>(s.Tempo);
  if (service.midiStreamProperty(s.hStream, &tempo, midi::MIDIPROP_SET | midi::MIDIPROP_TEMPO) !=
      midi::MMSYSERR_NOERROR) {
    result = kTempoRefused;
  }
  midi::MIDIPROPTIMEDIV division;
  division.dwTimeDiv = static_cast<uint32_t>(s.TimeDiv);
  if (service.midiStreamProperty(s.hStream, &division,
                                 midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV) !=
      midi::MMSYSERR_NOERROR) {
    result = kDivisionRefused;
  }
  return result;
}

// Loads and checks the song, from the stream already read when there is one;
// a fault anywhere in it throws ReadFault.
PlayCode LoadSong(Player& player, const QString& path, SongFetch* fetched) {
  PlayerState& s = StateOf(player);
  if (!(fetched ? fetched->TakeSong(s.SongData) : LoadSongData(s, path))) return kCannotOpen;
  if (const PlayCode code = CheckHeader(s)) return code;
  const PlayCode properties = SetStreamProperties(player);
  if (const PlayCode code = WalkTracks(s)) return code;
  return properties;
}

void StartPlaying(Player& player, const QString& path) {
  PlayerState& s = StateOf(player);
  s.Playing = true;
  s.Looped = false;
  s.CurTrack = 0;
  s.SentTicks = 0;  // a song cut off mid-run may have left ticks behind
  s.PassTakesTime = false;
  s.TimelessEnd = false;
  s.ListEnd = false;
  s.PassTick = 0;
  s.LoopJumps = 0;
  for (auto& notes : s.Sounding) notes.reset();
  s.Merge.Start(s.TrackWait);
  player.NextPending = false;
  PlayerView& view = player.View();
  view.SetCaption(QStringLiteral("Tavik") + QStringLiteral("Play ->") + path);
  view.SetCopyrightCaption(QString());
  player.ScrollText = Mdl_File::IsResourceEntry(path)
                          ? QStringLiteral("     ResID->") + path.mid(1)
                          : QStringLiteral("     FileName->") + Mdl_File::FilePart(path);
  s.PassText = player.ScrollText;
  s.SongUse.reset();
  s.LeadTicks = ResetLeadTicks(player);
  s.Passes.Start(s.LeadTicks, 0, TempoMap(s.TimeDiv, s.Tempo));
  view.SetMarqueeEnabled(!s.HoldStart);
  player.KGTempoSet();
  if (s.StartSeconds <= 0 || player.ChaseTo(s.StartSeconds)) {
    QueueReset(player);
    player.FillStreamBuffer();
  }
  if (s.HoldStart) {
    s.Paused = true;  // the clock has not started: not a note has gone out
  } else {
    player.Service().midiStreamRestart(s.hStream);
  }
}

// The current entry from its start, as at a song change; held there when the
// song before was paused.
void ChangeSong(Player& player) {
  const bool hold = StateOf(player).Paused;
  player.StopPlay();
  StateOf(player).HoldStart = hold;
  player.StartEntry(player.FileList.value(player.FileIndex));
}

PlayCode StartSong(Player& player, const QString& path, SongFetch* fetched) {
  player.UpdateLoopOne();
  player.CloseStream();
  player.ResetPlayer();
  StateOf(player).Facts = {};
  if (!OpenStream(player)) return kStreamOpenFails;
  CloseSoftSynthWindow(player);
  if (!PrepareHeader(player)) {
    player.CloseStream();
    return kPrepareHeaderFails;
  }
  PlayCode code = kPlayed;
  try {
    code = LoadSong(player, path, fetched);
  } catch (const ReadFault&) {
    code = kShortData;
  }
  if (!Plays(code)) {
    player.CloseStream();
    return code;
  }
  PlayerState& s = StateOf(player);
  s.Facts = ReadSongFacts(s, path, s.StartSeconds > 0 ? &s.StartIndex : nullptr);
  StartPlaying(player, path);
  return code;
}

// A buffer handed back as soon as its events were taken in may still be
// playing: at the song's end it goes out once more, empty, and comes back
// when all before it has played. False when it cannot go out.
bool AwaitLastEvent(Player& player) {
  PlayerState& s = StateOf(player);
  if (s.hStream == 0) return false;
  s.StreamHdr.dwFlags = midi::MHDR_PREPARED;
  s.StreamHdr.dwBytesRecorded = 0;
  return player.Service().midiStreamOut(s.hStream, &s.StreamHdr, midi::kStreamHdrSize) ==
         midi::MMSYSERR_NOERROR;
}

}  // namespace

Player::Player(PlayerView& view, midi::StreamService& service) : view_(view), service_(service) {}

Player::~Player() { CloseStream(); }

PlayCode Player::PlayMidi(QString path, double startSeconds) {
  state_.TimelessEntries = 0;  // a round of songs that take no time counts from here
  state_.FailedEntries = 0;    // and so does a round of entries that cannot play
  state_.StartSeconds = startSeconds;
  return StartEntry(path);
}

PlayCode Player::StartEntry(const QString& path) {
  const bool hold = state_.HoldStart;
  const PlayCode code = StartOne(path);
  GoOnAfter(code, hold);
  return code;
}

bool Player::GoesOnAfterFailure() const { return state_.FailedEntries > 0; }

PlayCode Player::StartOne(const QString& path) {
  fetch_.reset();  // a stream still being read was for an entry no longer wanted
  view_.SongLoading(path);
  if (!Mdl_File::IsResourceEntry(path) && IsStreamPath(path)) return FetchSong(path);
  return StartRead(path, nullptr);
}

// The song now playing ends at once, as with any PlayMidi; the stream's song
// starts once its writer has written it all, or at once when it has already.
PlayCode Player::FetchSong(const QString& path) {
  CloseStream();
  state_.Facts = {};
  const bool hold = state_.HoldStart;
  fetch_ = std::make_unique<SongFetch>(
      path, [this, path, hold] { GoOnAfter(StartRead(path, fetch_.get()), hold); });
  return fetch_->Reading() ? kPlayed : StartRead(path, fetch_.get());
}

PlayCode Player::StartRead(const QString& path, SongFetch* fetched) {
  const PlayCode code = StartSong(*this, path, fetched);
  state_.HoldStart = false;
  state_.StartSeconds = 0;
  view_.PlayResult(path, code);
  if (Plays(code)) state_.FailedEntries = 0;
  return code;
}

// An entry that cannot play ends at once, as a song that takes no time does:
// the next one starts, held at its start if the one that failed was to be.
// Playback ends when the view ends it there, or when no entry of a whole
// round could play, with the last one's reason told.
void Player::GoOnAfter(PlayCode code, bool hold) {
  while (!Plays(code)) {
    if (!NextAfterFailure(code)) {
      view_.PlaybackIdle();
      return;
    }
    state_.HoldStart = hold;
    code = StartOne(FileList.value(FileIndex));
  }
}

bool Player::NextAfterFailure(PlayCode code) {
  // A device that will not open, or take the buffer, would fail every entry.
  if (code == kStreamOpenFails || code == kPrepareHeaderFails || FileList.size() < 2) return false;
  if (++state_.FailedEntries >= FileList.size() || !view_.GoOnAfterSong()) return false;
  const int32_t next = state_.Order.After(FileList, FileIndex, state_.Repeat != RepeatMode::Off);
  if (next < 0) return false;
  FileIndex = next;
  return true;
}

// A new stream on the same device, started at the target: the old one's stop
// silences what was sounding, and its buffer, handed back, is not refilled.
bool Player::SeekTo(double seconds) {
  PlayerState& s = state_;
  if (s.hStream == 0 || s.TrackCount == 0 ||
      s.StreamBuf.size() != static_cast<size_t>(kStreamBufSize)) {
    std::fprintf(stderr, "Mdl_Midi::SeekTo: no song is playing\n");
    return false;
  }
  if (NextPending) {  // the end was met but has not played yet: the song is still this one
    NextPending = false;
    FileIndex = s.EndedEntry;
  }
  const QString path = FileList.value(FileIndex);
  const bool paused = s.Paused;
  CloseStream();
  PlayCode code = kPlayed;
  if (!OpenStream(*this)) {
    code = kStreamOpenFails;
  } else if (!PrepareHeader(*this)) {
    code = kPrepareHeaderFails;
  }
  if (code != kPlayed) {
    StopPlay();
    view_.PlayResult(path, code);
    view_.PlaybackIdle();
    return false;
  }
  midi::MIDIPROPTIMEDIV division;
  division.dwTimeDiv = static_cast<uint32_t>(s.TimeDiv);
  service_.midiStreamProperty(s.hStream, &division, midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV);
  s.Playing = true;
  if (ChaseTo(seconds)) FillStreamBuffer();
  if (paused) {
    s.Paused = true;  // held at the target until the song goes on
  } else {
    service_.midiStreamRestart(s.hStream);
  }
  return true;
}

double Player::Position() const {
  const PlayerState& s = state_;
  if (s.hStream == 0) return 0;
  midi::MMTIME time;
  time.wType = midi::TIME_TICKS;
  if (service_.midiStreamPosition(s.hStream, &time, midi::kMmTimeSize) != midi::MMSYSERR_NOERROR ||
      time.wType != midi::TIME_TICKS) {
    return 0;
  }
  return s.Passes.MicrosAt(time.u.ticks) / 1e6;
}

PlayStatus Player::Status() const {
  if (state_.hStream == 0) return PlayStatus::Stopped;
  return state_.Paused ? PlayStatus::Paused : PlayStatus::Playing;
}

void Player::UpdateLoopOne() {
  state_.LoopOne = state_.Repeat == RepeatMode::One ||
                   (state_.Repeat == RepeatMode::All && FileList.size() - 1 == 0);
}

void Player::SetRepeat(RepeatMode mode) {
  state_.Repeat = mode;
  UpdateLoopOne();
}

void Player::SetShuffle(bool on) { state_.Order.Shuffle(on, FileList, CurrentEntry()); }

void Player::ResetPlayer() {
  PlayerState& s = state_;
  s.StreamBuf.assign(kStreamBufSize, 0);
  s.hStream = 0;
  s.Playing = false;
  s.Paused = false;
  s.TempoRate = 1.0f;
}

void Player::RereadSongTexts() {
  PlayerState& s = state_;
  if (s.Facts.path.isEmpty()) return;
  PlayerState loaded;  // the song as its load leaves it, which its facts are read from
  loaded.SongData = s.SongData;
  try {
    if (CheckHeader(loaded) != kPlayed || WalkTracks(loaded) != kPlayed) return;
  } catch (const ReadFault&) {
    return;  // it loaded once, so never; its facts stay as they are
  }
  s.Facts = ReadSongFacts(loaded, s.Facts.path);
  ScrollText.Redecode(s.Facts.encoding);
  s.PassText.Redecode(s.Facts.encoding);
  view_.SetCopyrightCaption(ScrollText.left(18));
}

void Player::CloseStream() {
  PlayerState& s = state_;
  if (s.hStream == 0) return;
  s.Playing = false;  // before the stop, so that a buffer it returns is not refilled
  s.Paused = false;
  service_.midiStreamStop(s.hStream);
  service_.midiOutUnprepareHeader(s.hStream, &s.StreamHdr, midi::kStreamHdrSize);
  service_.midiStreamClose(s.hStream);
  s.hStream = 0;
}

void Player::StopPlay() {
  fetch_.reset();
  state_.StartSeconds = 0;
  view_.SetCaption(QStringLiteral("Tavik"));
  view_.SetCopyrightCaption(QStringLiteral(" Not Entry"));
  view_.SetMarqueeEnabled(false);
  CloseStream();
  PlayerState& s = state_;
  s.SongData = QByteArray();
  s.Facts = {};
  s.StartIndex = {};
  s.StreamBuf.clear();
  s.StreamBuf.shrink_to_fit();
  s.StreamHdr.lpData = nullptr;
}

void Player::SetTempoRate(float rate) {
  const long percent = std::lrint(rate * 100.0f);
  if (percent <= 0 || percent > INT32_MAX) {
    std::fprintf(stderr, "Mdl_Midi::SetTempoRate: rate %g is out of range\n",
                 static_cast<double>(rate));
    return;
  }
  PlayerState& s = state_;
  s.TempoRate = rate;
  // The stream applies the rate to the tempo events it holds already too,
  // so that the next note comes at the new speed.
  midi::MIDIPROPRATE scale;
  scale.rate = rate;
  service_.midiStreamProperty(s.hStream, &scale, midi::MIDIPROP_SET | midi::MIDIPROP_RATE);
  // Once a tempo event has gone out, Tempo is the one at the end of the
  // buffers, ahead of what sounds: the stream's own tempo, rescaled, is right.
  if (s.TempoEventSent) return;
  midi::MIDIPROPTEMPO tempo;
  tempo.dwTempo = static_cast<uint32_t>(s.Tempo / static_cast<int32_t>(percent) * 100);
  service_.midiStreamProperty(s.hStream, &tempo, midi::MIDIPROP_SET | midi::MIDIPROP_TEMPO);
}

bool Player::SetTranspose(int32_t semitones) {
  if (semitones < -kTransposeLimit || semitones > kTransposeLimit) {
    std::fprintf(stderr, "Mdl_Midi::SetTranspose: %d semitones is out of range\n", semitones);
    return false;
  }
  state_.Transpose = semitones;
  ShiftKeys(*this);
  return true;
}

void Player::PausePlay() {
  PlayerState& s = state_;
  if (s.hStream == 0 || s.Paused) return;
  service_.midiStreamPause(s.hStream);
  s.Paused = true;
  view_.SetMarqueeEnabled(false);
}

void Player::ResumePlay() {
  PlayerState& s = state_;
  if (s.hStream == 0 || !s.Paused) return;
  s.Paused = false;
  service_.midiStreamRestart(s.hStream);
  view_.SetMarqueeEnabled(true);
}

void Player::StepEntry(int32_t step) {
  const auto count = static_cast<int32_t>(FileList.size());
  if (count < 2) return;
  FileIndex = state_.Order.Step(FileList, CurrentEntry(), step);
  NextPending = false;  // FileIndex names the chosen entry now
  state_.TimelessEntries = 0;  // the user's choice: a round counts from it
  state_.FailedEntries = 0;
  if (state_.hStream != 0) ChangeSong(*this);
}

void Player::StreamDone(midi::HMIDISTRM, uint32_t message, uintptr_t instance, uintptr_t,
                        uintptr_t taken) {
  if (message != midi::MOM_DONE) return;
  Player& player = *reinterpret_cast<Player*>(instance);
  const bool ended = player.NextPending || !player.state_.Playing;
  if (ended && taken == midi::kReturnedWhenTaken && AwaitLastEvent(player)) return;
  if (player.NextPending) {
    player.NextPending = false;
    ChangeSong(player);
  } else if (player.state_.Playing) {
    player.FillStreamBuffer();
  } else {
    if (player.state_.TimelessEnd) {
      player.StopPlay();
      player.view_.ShowReason(NoPlayingTimeText());
    } else if (player.state_.ListEnd) {
      player.StopPlay();
      player.view_.PlaylistPlayed();
    }
    player.view_.PlaybackIdle();
  }
}

void Player::DeviceLost(uint32_t, uintptr_t instance) {
  reinterpret_cast<Player*>(instance)->view_.DeviceLost();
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

QString NoPlayingTimeText() { return QStringLiteral("演奏時間のない曲です"); }

void Player::KGTempoSet() {
  const int value = view_.TempoValue();
  const QString digits = QString::number(value);
  view_.SetNowTempoCaption(QString(std::max<qsizetype>(0, 4 - digits.size()), QLatin1Char(' ')) +
                          digits + QLatin1Char('%'));
  SetTempoRate(static_cast<float>(value / 100.0));
}

}  // namespace Mdl_Midi
