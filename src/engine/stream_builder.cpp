#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/mdl_midi.h"
#include "engine/song_bytes.h"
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
  int32_t end = 0;     // the current track's end
  int32_t offset = 0;  // bytes written into StreamBuf
  int32_t skip = 0;    // bytes of the event just handled still behind TrackPos
};

int32_t& Pos(Fill& f) { return f.s.TrackPos[f.s.CurTrack]; }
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

Step ChannelMessage(Fill& f, uint8_t status) {
  // The status is stored already, so a message that does not fit comes back in running status.
  if (f.offset >= kRoomLimit) return Step::FillEnds;
  const int32_t pos = Pos(f);
  const int dataBytes = (status >> 4) == 0xC || (status >> 4) == 0xD ? 1 : 2;
  const uint32_t first = ByteAt(f.data, f.end, pos);
  const uint32_t second = dataBytes == 2 ? ByteAt(f.data, f.end, int64_t{pos} + 1) : 0;
  Put(f, static_cast<uint32_t>(ShiftToTopByte(midi::MEVT_SHORTMSG)) | status | first << 8 |
             second << 16);
  f.skip = dataBytes;
  return Step::Next;
}

void AppendText(Player& player, QString& stored, const char* label, int32_t from, int32_t length,
                bool looped) {
  if (!looped) stored = player.ReadMetaText(from, length);
  player.ScrollText.AppendRun(QLatin1String(label), stored);
  player.View().SetCopyrightCaption(player.ScrollText.left(18));
}

Step MetaEvent(Fill& f) {
  int32_t& pos = Pos(f);
  const uint8_t type = ByteAt(f.data, f.end, pos);
  int32_t lengthPos = pos + 1;
  int32_t n = 0;
  const int32_t length = VarLenAt(f.data, f.end, lengthPos, false, n);
  const int32_t from = pos + 1 + n;
  // A tempo's three bytes are read whatever its length says, but never outside the track.
  const int32_t extent = type == 0x51 ? std::max(length, 3) : length;
  if (int64_t{from} + extent > f.end) throw ReadFault{};
  switch (type) {
    case 0x2F:
      return Step::TrackEnds;
    case 0x51:
      if (f.offset > kRoomLimit) {
        --pos;
        return Step::FillEnds;
      }
      f.s.Tempo = f.data[from] << 16 | f.data[from + 1] << 8 | f.data[from + 2];
      Put(f, static_cast<uint32_t>(ShiftToTopByte(midi::MEVT_TEMPO)) |
                 ScaledTempo(f.s.Tempo, f.s.TempoRate));
      break;
    case 0x01:
      AppendText(f.player, f.s.SongText, "     text->", from, length, f.s.Looped);
      break;
    case 0x02:
      AppendText(f.player, f.s.CopyrightText, "     Copyright->", from, length, f.s.Looped);
      break;
    default:
      break;
  }
  f.skip = 1 + n + length;
  return Step::Next;
}

Step LongMessage(Fill& f, uint8_t kind) {
  int32_t& pos = Pos(f);
  int32_t lengthPos = pos;
  int32_t n = 0;
  const int32_t length = VarLenAt(f.data, f.end, lengthPos, false, n);
  const int32_t from = pos + n;
  if (int64_t{from} + length > f.end) throw ReadFault{};
  f.skip = n + length;
  const int64_t count = kind == 0xF0 ? int64_t{length} + 1 : length;
  if (count == 0) return Step::Next;  // an empty escape: nothing to send
  const int64_t padded = (count + 3) & ~int64_t{3};
  // One that can never fit is passed over, or every fill would end on it.
  if (padded >= kRoomLimit) return Step::Next;
  if (f.offset + padded >= kRoomLimit) {
    --pos;
    return Step::FillEnds;
  }
  StreamEvent event;
  const uint8_t firstByte = kind == 0xF0 ? kind : f.data[from];
  const int32_t rest = kind == 0xF0 ? from : from + 1;
  f.player.BuildLongEvent(event, f.s.SongData, firstByte, rest, static_cast<int32_t>(count),
                          static_cast<int32_t>(padded));
  f.player.PutEvent(event, f.s.StreamBuf, f.offset, true);
  f.offset += kEventSize + static_cast<int32_t>(padded);
  return Step::Next;
}

Step SystemEvent(Fill& f, uint8_t b) {
  switch (b) {
    case 0xF0:
    case 0xF7:
      return LongMessage(f, b);
    case 0xFF:
      return MetaEvent(f);
    case 0xF1:
    case 0xF3:
      f.skip = 1;
      return Step::Next;
    case 0xF2:
      f.skip = 2;
      return Step::Next;
    default:
      f.skip = 0;
      return Step::Next;
  }
}

// Moves past the event just handled and adds the next delta time to the
// track's pending ticks; a sum beyond the 32-bit range ends the track.
void NextDelta(Fill& f) {
  int32_t& pos = Pos(f);
  pos = Offset(int64_t{pos} + f.skip);
  int32_t count = 0;
  const int64_t wait = int64_t{Wait(f)} + VarLenAt(f.data, f.end, pos, true, count);
  if (wait > INT32_MAX) throw ReadFault{};
  f.s.TrackWait[f.s.CurTrack] = static_cast<int32_t>(wait);
}

Step ReadEvent(Fill& f) {
  PlayerState& s = f.s;
  f.end = std::min(s.TrackEnd[s.CurTrack], static_cast<int32_t>(s.SongData.size()));
  int32_t& pos = Pos(f);
  const uint8_t b = ByteAt(f.data, f.end, pos);
  Step step;
  if (b < 0x80) {
    step = ChannelMessage(f, s.TrackStatus[s.CurTrack]);
  } else if (b < 0xF0) {
    ++pos;
    s.TrackStatus[s.CurTrack] = b;
    step = ChannelMessage(f, b);
  } else {
    ++pos;
    step = SystemEvent(f, b);
  }
  if (step == Step::Next) NextDelta(f);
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
  if (s.CurTrack < 0 || s.CurTrack >= s.TrackCount ||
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
// track's run unbroken: the strict comparison keeps the lowest index on a tie.
void Player::MergeTracks() {
  PlayerState& s = state_;
  int32_t best = INT32_MAX;
  int32_t chosen = -1;
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    if (s.TrackPos[k] == -1) continue;
    s.TrackWait[k] -= s.SentTicks;
    if (chosen < 0 || s.TrackWait[k] < best) {
      best = s.TrackWait[k];
      chosen = k;
    }
  }
  s.SentTicks = 0;
  s.CurTrack = chosen;
}

void Player::NextLiveTrack() {
  PlayerState& s = state_;
  const int32_t start = s.CurTrack;
  for (int32_t step = 1; step <= s.TrackCount; ++step) {
    const int32_t k = (start + step) % s.TrackCount;
    if (s.TrackPos[k] != -1) {
      s.CurTrack = k;
      return;
    }
  }
  s.CurTrack = -1;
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
