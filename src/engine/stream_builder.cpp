#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/mdl_midi.h"
#include "engine/song_texts.h"
#include "engine/track_event.h"
#include "platform/text/legacy_text.h"

namespace Mdl_Midi {
namespace {

constexpr int32_t kEventSize = 12;
constexpr uint32_t kMaxTempoParam = 0xFFFFFF;

enum class Step { Next, FillEnds, TrackEnds };

// One fill in progress. Every read of the current track is bounded by its end.
struct Fill {
  Player& player;
  PlayerState& s;
  const uint8_t* data;
  int32_t offset = 0;  // bytes written into StreamBuf
};

int32_t Wait(const Fill& f) { return f.s.TrackWait[f.s.CurTrack]; }

uint32_t ScaledTempo(int32_t tempo, float rate) {
  const double scaled = std::nearbyint(tempo / static_cast<double>(rate));  // a half goes to even
  return scaled <= kMaxTempoParam ? static_cast<uint32_t>(scaled) : kMaxTempoParam;
}

void Put(Fill& f, uint32_t eventWord) {
  StreamEvent event;
  event.DeltaTime = Wait(f);
  event.EventWord = eventWord;
  f.player.PutEvent(event, f.s.StreamBuf, f.offset, false);
  f.offset += kEventSize;
}

Step ChannelMessage(Fill& f, const TrackEvent& e) {
  Put(f, static_cast<uint32_t>(ShiftToTopByte(midi::MEVT_SHORTMSG)) | e.status |
             uint32_t{e.data[0]} << 8 | uint32_t{e.data[1]} << 16);
  return Step::Next;
}

void AppendText(Player& player, QString& stored, const char* label, const TrackEvent& e,
                bool looped) {
  if (!looped) stored = player.ReadMetaText(e.from, e.length);
  player.ScrollText.AppendRun(QLatin1String(label), OneLine(stored));
  player.View().SetCopyrightCaption(player.ScrollText.left(18));
}

Step MetaEvent(Fill& f, const TrackEvent& e) {
  switch (e.metaType) {
    case kEndOfTrack:
      return Step::TrackEnds;
    case kTempoEvent:
      if (f.offset > kRoomLimit) return Step::FillEnds;
      f.s.Tempo = e.tempo;
      Put(f, static_cast<uint32_t>(ShiftToTopByte(midi::MEVT_TEMPO)) |
                 ScaledTempo(f.s.Tempo, f.s.TempoRate));
      return Step::Next;
    case kTextEvent:
      AppendText(f.player, f.s.SongText, "     text->", e, f.s.Looped);
      return Step::Next;
    case kCopyrightEvent:
      AppendText(f.player, f.s.CopyrightText, "     Copyright->", e, f.s.Looped);
      return Step::Next;
    default:
      return Step::Next;
  }
}

// A SysEx event goes out behind its 0xF0; an escape sends its bytes as they are.
Step LongMessage(Fill& f, const TrackEvent& e) {
  const bool sysEx = e.status == kSysEx;
  const int64_t count = sysEx ? int64_t{e.length} + 1 : e.length;
  if (count == 0) return Step::Next;  // an empty escape: nothing to send
  const int64_t padded = (count + 3) & ~int64_t{3};
  // One that can never fit is passed over, or every fill would end on it.
  if (padded >= kRoomLimit) return Step::Next;
  if (f.offset + padded >= kRoomLimit) return Step::FillEnds;
  StreamEvent event;
  const uint8_t firstByte = sysEx ? kSysEx : f.data[e.from];
  const int32_t rest = sysEx ? e.from : e.from + 1;
  f.player.BuildLongEvent(event, f.s.SongData, firstByte, rest, static_cast<int32_t>(count),
                          static_cast<int32_t>(padded));
  f.player.PutEvent(event, f.s.StreamBuf, f.offset, true);
  f.offset += kEventSize + static_cast<int32_t>(padded);
  return Step::Next;
}

Step SystemEvent(Fill& f, const TrackEvent& e) {
  switch (e.status) {
    case kSysEx:
    case kEscape:
      return LongMessage(f, e);
    case kMetaEvent:
      return MetaEvent(f, e);
    default:
      return Step::Next;
  }
}

// Adds the next delta time to the track's pending ticks; a sum beyond the
// 32-bit range ends the track.
void NextDelta(Fill& f, SongCursor& track) {
  const int64_t wait = int64_t{Wait(f)} + track.VarLen();
  if (wait > INT32_MAX) throw ReadFault{};
  f.s.TrackWait[f.s.CurTrack] = static_cast<int32_t>(wait);
}

// An event that does not fit stays for the next fill: a channel message in
// running status (its status is stored already), any other from its status byte.
Step ReadEvent(Fill& f) {
  PlayerState& s = f.s;
  int32_t& pos = s.TrackPos[s.CurTrack];
  const int32_t end = std::min(s.TrackEnd[s.CurTrack], static_cast<int32_t>(s.SongData.size()));
  SongCursor track(f.data, end, pos);
  const uint8_t status = ReadStatus(track, s.TrackStatus[s.CurTrack]);
  if (status < 0xF0 && f.offset >= kRoomLimit) {
    pos = static_cast<int32_t>(track.Pos());
    return Step::FillEnds;
  }
  const TrackEvent e = ReadBody(track, status);
  const Step step = e.IsChannel() ? ChannelMessage(f, e) : SystemEvent(f, e);
  if (step == Step::Next) {
    NextDelta(f, track);
    pos = static_cast<int32_t>(track.Pos());
  }
  return step;
}

// A pass whose events carried no ticks in all would repeat at once without
// end: one such pass of a single song, or a whole playlist round of them in a
// row, ends playback (with its reason, once the last buffer has played).
bool TimelessRoundEnds(Player& player) {
  PlayerState& s = player.State();
  const bool timeless = !s.PassTakesTime;
  s.PassTakesTime = false;  // the next pass starts
  s.TimelessEntries = timeless ? s.TimelessEntries + 1 : 0;
  s.TimelessEnd = timeless && (s.LoopOne || s.TimelessEntries >= player.FileList.size());
  return s.TimelessEnd;
}

// No track is left: repeat the song, move to the next entry, or stop.
void EndOfSong(Player& player) {
  PlayerState& s = player.State();
  if (!player.View().GoOnAfterSong() || TimelessRoundEnds(player)) {
    s.Playing = false;
  } else if (s.LoopOne) {
    // Each track starts the repeat with no pending ticks: the first delta times
    // and the ticks in front of the end-of-track events are not played again.
    std::copy(s.TrackTop.begin(), s.TrackTop.end(), s.TrackPos.begin());
    std::fill(s.TrackWait.begin(), s.TrackWait.end(), 0);
    s.Merge.Start(s.TrackWait);
    s.CurTrack = 0;
    s.SentTicks = 0;
    s.Looped = true;
  } else if (player.FileList.size() - 1 > 0) {
    if (++player.FileIndex > player.FileList.size() - 1) player.FileIndex = 0;
    player.NextPending = true;
  } else {
    s.Playing = false;
  }
}

void HandOver(Player& player, int32_t bytes) {
  PlayerState& s = player.State();
  s.StreamHdr.dwFlags = midi::MHDR_PREPARED;
  s.StreamHdr.dwBytesRecorded = static_cast<uint32_t>(bytes);
  player.Service().midiStreamOut(s.hStream, &s.StreamHdr, midi::kStreamHdrSize);
}

void WriteLE(std::vector<uint8_t>& buffer, int32_t at, uint32_t word) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  std::memcpy(buffer.data() + at, bytes, 4);
}

}  // namespace

void Player::FillStreamBuffer() {
  PlayerState& s = state_;
  if (s.CurTrack < 0 || s.CurTrack >= s.TrackCount || s.Merge.TrackCount() != s.TrackCount ||
      s.StreamBuf.size() != static_cast<size_t>(kStreamBufSize)) {
    std::fprintf(stderr, "Mdl_Midi::FillStreamBuffer: no song is loaded\n");
    return;
  }
  Fill f{*this, s, Bytes(s.SongData)};
  for (;;) {
    if (s.TrackWait[s.CurTrack] > 0) MergeTracks();
    Step step;
    try {
      step = ReadEvent(f);
    } catch (const ReadFault&) {
      step = Step::TrackEnds;  // cut off by the track's end, or ticks beyond 32 bits
    }
    if (step == Step::FillEnds) break;
    if (step == Step::TrackEnds) {
      s.TrackPos[s.CurTrack] = -1;
      NextLiveTrack();
      if (s.CurTrack < 0) {
        EndOfSong(*this);
        break;
      }
    }
  }
  HandOver(*this, f.offset);
}

// Events due at the same tick go out track by track in ascending index, each
// track's run unbroken: the merge gives the lowest index on a tie.
void Player::MergeTracks() {
  PlayerState& s = state_;
  s.CurTrack = s.Merge.Earliest(s.CurTrack, s.SentTicks, s.TrackWait);
  s.SentTicks = 0;
}

// The next track by index, not the earliest: FillStreamBuffer merges next only
// if that track has ticks to wait.
void Player::NextLiveTrack() {
  PlayerState& s = state_;
  if (s.Merge.Live(s.CurTrack) && s.TrackPos[s.CurTrack] == -1) s.Merge.End(s.CurTrack);
  s.CurTrack = s.Merge.NextLive(s.CurTrack, s.TrackWait);
}

void Player::BuildLongEvent(StreamEvent& event, const QByteArray& data, uint8_t firstByte,
                            int32_t from, int32_t count, int32_t padded) {
  event.DeltaTime = state_.TrackWait[state_.CurTrack];
  event.StreamId = 0;
  event.EventWord = midi::MEVT_F_LONG | static_cast<uint32_t>(count);
  event.ParamBytes.assign(static_cast<size_t>(std::max(padded, 1)), 0);
  event.ParamBytes[0] = firstByte;
  const int64_t room = std::min<int64_t>(count, event.ParamBytes.size()) - 1;
  const int64_t available = std::clamp<int64_t>(data.size() - int64_t{from}, 0, room);
  if (available > 0) {
    std::memcpy(event.ParamBytes.data() + 1, data.constData() + from,
                static_cast<size_t>(available));
  }
}

void Player::PutEvent(const StreamEvent& event, std::vector<uint8_t>& buffer, int32_t offset,
                      bool withParams) {
  WriteLE(buffer, offset, static_cast<uint32_t>(event.DeltaTime));
  WriteLE(buffer, offset + 4, event.StreamId);
  WriteLE(buffer, offset + 8, event.EventWord);
  if (withParams) {
    std::memcpy(buffer.data() + offset + kEventSize, event.ParamBytes.data(),
                event.ParamBytes.size());
  }
  state_.SentTicks += event.DeltaTime;
  if (event.DeltaTime != 0) state_.PassTakesTime = true;
}

QString Player::ReadMetaText(int32_t from, int32_t length) {
  const QByteArray& data = state_.SongData;
  const int64_t start = std::clamp<int64_t>(from, 0, data.size());
  const int64_t size = std::clamp<int64_t>(length, 0, data.size() - start);
  return Text::FromLegacy(data.constData() + start, static_cast<size_t>(size));
}

}  // namespace Mdl_Midi
