#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engine/channel_chase.h"
#include "engine/mdl_midi.h"
#include "engine/player_record.h"
#include "engine/song_load.h"
#include "engine/song_texts.h"
#include "engine/song_time.h"
#include "engine/track_event.h"
#include "engine/track_skip.h"
#include "platform/text/legacy_text.h"

namespace Mdl_Midi {
namespace {

constexpr int32_t kEventSize = 12;
constexpr uint32_t kMaxTempoParam = 0xFFFFFF;

constexpr double kSameMicros = 1e-3;  // song times closer than this are one time

enum class Step { Next, FillEnds, TrackEnds };

// A walk through the song that sends nothing: what a fill would write feeds
// the chase and the tempo map instead, with the same bookkeeping of ticks.
struct Walk {
  Walk(const PlayerState& s, double target) : tempos(s.TimeDiv, s.Tempo), micros(target) {
    FindTarget();
  }
  // A walk to a tick.
  Walk(const PlayerState& s, int64_t tick) : tempos(s.TimeDiv, s.Tempo), reach(tick), byTick(true) {}
  // The first tick at the target, found again at each change of tempo.
  void FindTarget() {
    if (!byTick) reach = FirstTickAt(tempos, micros);
  }
  static int64_t FirstTickAt(const TempoMap& tempos, double micros) {
    return static_cast<int64_t>(std::ceil(tempos.TickAt(micros - kSameMicros) - 1e-9));
  }
  bool AtTarget() const {
    return byTick ? at == reach : tempos.MicrosAt(static_cast<double>(at)) < micros + kSameMicros;
  }

  ChannelChase chase;
  TempoMap tempos;
  int64_t merged = 0;  // ticks of the pass up to the last merge
  int64_t at = 0;      // the tick of the event to be read
  bool tempoMet = false;
  double micros = 0;  // the target
  int64_t reach = 0;  // the first tick at it
  bool byTick = false;
};

// One fill in progress. Every read of the current track is bounded by its end.
struct Fill {
  Player& player;
  PlayerState& s;
  const uint8_t* data;
  Walk* walk = nullptr;  // borrowed; set for a walk, which writes nothing
  int32_t offset = 0;  // bytes written into StreamBuf
};

int32_t Wait(const Fill& f) { return f.s.TrackWait[f.s.CurTrack]; }

void WriteLE(std::vector<uint8_t>& buffer, int32_t at, uint32_t word) {
  const uint8_t bytes[4] = {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                            static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)};
  std::memcpy(buffer.data() + at, bytes, 4);
}

// Events due at the same tick go out track by track in ascending index, each
// track's run unbroken: the merge gives the lowest index on a tie.
void MergeTracks(PlayerState& s) {
  s.CurTrack = s.Merge.Earliest(s.CurTrack, s.SentTicks, s.TrackWait);
  s.SentTicks = 0;
}

// The next track by index, not the earliest: FillStreamBuffer merges next only
// if that track has ticks to wait.
void NextLiveTrack(PlayerState& s) {
  if (s.Merge.Live(s.CurTrack) && s.TrackPos[s.CurTrack] == -1) s.Merge.End(s.CurTrack);
  s.CurTrack = s.Merge.NextLive(s.CurTrack, s.TrackWait);
}

// A long event of count bytes from firstByte and data[from..], its parameters
// padded; bytes beyond the data are left 0.
StreamEvent BuildLongEvent(const PlayerState& s, uint8_t firstByte, int32_t from, int32_t count,
                           int32_t padded) {
  const QByteArray& data = s.SongData;
  StreamEvent event;
  event.DeltaTime = s.TrackWait[s.CurTrack];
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
  return event;
}

// Writes an event's three words into StreamBuf at offset, and counts its ticks.
void PutWords(PlayerState& s, int32_t offset, int32_t delta, uint32_t streamId,
              uint32_t eventWord) {
  std::vector<uint8_t>& buffer = s.StreamBuf;
  WriteLE(buffer, offset, static_cast<uint32_t>(delta));
  WriteLE(buffer, offset + 4, streamId);
  WriteLE(buffer, offset + 8, eventWord);
  s.SentTicks += delta;
  s.PassTick += delta;
  s.StreamTicks += delta;
  if (delta != 0) s.PassTakesTime = true;
  if (eventWord >> 24 == midi::MEVT_TEMPO) s.TempoEventSent = true;
}

// Writes event into StreamBuf at offset, its parameters too when withParams,
// and counts its ticks.
void PutEvent(PlayerState& s, const StreamEvent& event, int32_t offset, bool withParams) {
  PutWords(s, offset, event.DeltaTime, event.StreamId, event.EventWord);
  if (withParams) {
    std::memcpy(s.StreamBuf.data() + offset + kEventSize, event.ParamBytes.data(),
                event.ParamBytes.size());
  }
}

// The bytes of a meta event's text, read in the song's encoding where they
// are shown, so that they read anew when the encoding changes.
QByteArray ReadMetaText(const PlayerState& s, int32_t from, int32_t length) {
  const QByteArray& data = s.SongData;
  const int64_t start = std::clamp<int64_t>(from, 0, data.size());
  const int64_t size = std::clamp<int64_t>(length, 0, data.size() - start);
  return data.mid(start, size);
}

uint32_t ScaledTempo(int32_t tempo, float rate) {
  const double scaled = std::nearbyint(tempo / static_cast<double>(rate));  // a half goes to even
  return scaled <= kMaxTempoParam ? static_cast<uint32_t>(scaled) : kMaxTempoParam;
}

// The bookkeeping of an event a walk passes instead of writing, as PutEvent's.
void Passed(Fill& f) {
  f.s.SentTicks += Wait(f);
  f.s.PassTick += Wait(f);
  if (Wait(f) != 0) f.s.PassTakesTime = true;
}

// What a walk takes instead of the event the fill would write.
void Pass(Fill& f, uint32_t eventWord) {
  Walk& walk = *f.walk;
  if (eventWord >> 24 == midi::MEVT_TEMPO) {
    walk.tempos.SetTempo(walk.at, f.s.Tempo);
    walk.FindTarget();
    walk.tempoMet = true;
  } else {
    walk.chase.Channel(static_cast<uint8_t>(eventWord), static_cast<uint8_t>(eventWord >> 8),
                       static_cast<uint8_t>(eventWord >> 16));
  }
  Passed(f);
}

void Put(Fill& f, uint32_t eventWord) {
  if (f.walk) {
    Pass(f, eventWord);
    return;
  }
  PutWords(f.s, f.offset, Wait(f), 0, eventWord);
  f.offset += kEventSize;
}

// The notes a jump to the loop's start silences, kept while loop points are on.
void NoteSounding(Fill& f, const TrackEvent& e) {
  if (f.walk || !f.player.LoopPoints.on) return;
  const uint8_t kind = e.status & 0xF0;
  if (kind != 0x80 && kind != 0x90) return;
  f.s.Sounding[e.status & 0x0F].set(e.data[0] & 0x7F, kind == 0x90 && e.data[1] != 0);
}

Step ChannelMessage(Fill& f, const TrackEvent& e) {
  NoteSounding(f, e);
  Put(f, static_cast<uint32_t>(ShiftToTopByte(midi::MEVT_SHORTMSG)) | e.status |
             uint32_t{e.data[0]} << 8 | uint32_t{e.data[1]} << 16);
  return Step::Next;
}

void AppendText(Fill& f, QByteArray& stored, const char* label, const TrackEvent& e) {
  Player& player = f.player;
  if (!f.s.Looped) stored = ReadMetaText(f.s, e.from, e.length);
  player.ScrollText.AppendRun(QLatin1String(label), stored, f.s.Facts.encoding);
  player.View().SetCopyrightCaption(player.ScrollText.left(18));
}

int64_t Padded(int64_t count) { return (count + 3) & ~int64_t{3}; }

// Where a line of the lyrics begins, the stream says so, for a record of what
// is sent (the dump): between the messages due before the line and those due
// after it, so at the tick of the last event written. False when the buffer
// has no room for it.
bool LyricComment(Fill& f, const TrackEvent& e) {
  if (f.walk) return true;
  const std::vector<LyricLine>& lines = f.s.Facts.lyricLines;
  const auto line = std::find_if(lines.begin(), lines.end(), [&e](const LyricLine& l) {
    return l.syllables.front().at == e.from;
  });
  if (line == lines.end()) return true;
  const QByteArray text = (QStringLiteral("lyrics: ") + OneLine(line->Text())).toUtf8();
  const int64_t padded = Padded(text.size());
  if (padded >= kRoomLimit) return true;  // it could never fit
  if (f.offset + padded >= kRoomLimit) return false;
  StreamEvent event;
  event.EventWord = midi::MEVT_COMMENT << 24 | static_cast<uint32_t>(text.size());
  event.ParamBytes.assign(text.begin(), text.end());
  event.ParamBytes.resize(static_cast<size_t>(padded), 0);
  PutEvent(f.s, event, f.offset, true);
  f.offset += kEventSize + static_cast<int32_t>(padded);
  return true;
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
      if (!f.walk) f.s.Passes.SetTempo(f.s.StreamTicks, f.s.Tempo);
      return Step::Next;
    case kTextEvent:
      if (!LyricComment(f, e)) return Step::FillEnds;
      AppendText(f, f.s.SongText, "     text->", e);
      return Step::Next;
    case kLyricEvent:
      return LyricComment(f, e) ? Step::Next : Step::FillEnds;
    case kCopyrightEvent:
      AppendText(f, f.s.CopyrightText, "     Copyright->", e);
      return Step::Next;
    default:
      return Step::Next;
  }
}

// The long event of a SysEx (0xF0) or escape (0xF7) message, padded.
StreamEvent LongEvent(const PlayerState& s, const SysExRef& m, int64_t count, int64_t padded) {
  const bool sysEx = m.status == kSysEx;
  const uint8_t firstByte = sysEx ? kSysEx : static_cast<uint8_t>(s.SongData[m.from]);
  return BuildLongEvent(s, firstByte, sysEx ? m.from : m.from + 1, static_cast<int32_t>(count),
                        static_cast<int32_t>(padded));
}

int64_t LongCount(const SysExRef& m) {
  return m.status == kSysEx ? int64_t{m.length} + 1 : m.length;
}
// A SysEx event goes out behind its 0xF0; an escape sends its bytes as they are.
Step LongMessage(Fill& f, const TrackEvent& e) {
  const SysExRef message{e.status, e.from, e.length};
  const int64_t count = LongCount(message);
  if (count == 0) return Step::Next;  // an empty escape: nothing to send
  const int64_t padded = Padded(count);
  // One that can never fit is passed over, or every fill would end on it.
  if (padded >= kRoomLimit) return Step::Next;
  if (f.walk) {
    f.walk->chase.SysEx(message, f.data);
    Passed(f);
    return Step::Next;
  }
  if (f.offset + padded >= kRoomLimit) return Step::FillEnds;
  const StreamEvent event = LongEvent(f.s, message, count, padded);
  PutEvent(f.s, event, f.offset, true);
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
  const int64_t wait = int64_t{Wait(f)} + track.ReadVarLen();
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
  PlayerState& s = StateOf(player);
  const bool timeless = !s.PassTakesTime;
  s.PassTakesTime = false;  // the next pass starts
  s.TimelessEntries = timeless ? s.TimelessEntries + 1 : 0;
  s.TimelessEnd = timeless && (s.LoopOne || s.TimelessEntries >= player.FileList.size());
  return s.TimelessEnd;
}

// No track is left: repeat the song, move to the next entry, or stop at the
// list's end.
void EndOfSong(Player& player) {
  PlayerState& s = StateOf(player);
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
    s.PassTempo = s.Tempo;
    s.PassText = player.ScrollText;
    s.Passes.Start(s.StreamTicks, 0, TempoMap(s.TimeDiv, s.Tempo));
  } else if (const int32_t next = s.Order.After(player.FileList, player.FileIndex,
                                                 s.Repeat != RepeatMode::Off);
             next >= 0 && player.FileList.size() > 1) {
    s.EndedEntry = player.FileIndex;
    player.FileIndex = next;
    player.NextPending = true;
  } else {
    s.Playing = false;
    s.ListEnd = true;
  }
}

void HandOver(Player& player, int32_t bytes) {
  PlayerState& s = StateOf(player);
  s.StreamHdr.dwFlags = midi::MHDR_PREPARED;
  s.StreamHdr.dwBytesRecorded = static_cast<uint32_t>(bytes);
  player.Service().midiStreamOut(s.hStream, &s.StreamHdr, midi::kStreamHdrSize);
}

// Reads the current track's next event. FillEnds when the fill ends there:
// for want of room, or at the end of the song, which it deals with.
Step Advance(Fill& f) {
  PlayerState& s = f.s;
  Step step;
  try {
    step = ReadEvent(f);
  } catch (const ReadFault&) {
    step = Step::TrackEnds;  // cut off by the track's end, or ticks beyond 32 bits
  }
  if (step != Step::TrackEnds) return step;
  s.TrackPos[s.CurTrack] = -1;
  NextLiveTrack(s);
  if (s.CurTrack >= 0) return Step::Next;
  EndOfSong(f.player);
  return Step::FillEnds;
}

// The chase after a seek goes out first, under the same rules of room as the
// tracks' events; false when the buffer is full before its end.
bool WritePrelude(Fill& f) {
  PlayerState& s = f.s;
  for (; s.PreludeSent < s.Prelude.size(); ++s.PreludeSent) {
    const StreamEvent& event = s.Prelude[s.PreludeSent];
    const auto params = static_cast<int32_t>(event.ParamBytes.size());
    const bool fits = (event.EventWord & midi::MEVT_F_LONG) != 0 ? f.offset + params < kRoomLimit
                      : event.EventWord >> 24 == midi::MEVT_TEMPO ? f.offset <= kRoomLimit
                                                                  : f.offset < kRoomLimit;
    if (!fits) return false;
    PutEvent(s, event, f.offset, params > 0);
    f.offset += kEventSize + params;
  }
  s.Prelude.clear();
  s.PreludeSent = 0;
  return true;
}

// Back to the start of the pass being played: the first one as the load left
// it, a repeat with no pending ticks and the tempo the song had at its end.
void RewindPass(Player& player) {
  PlayerState& s = StateOf(player);
  WalkTracks(s);
  if (s.Looped) std::fill(s.TrackWait.begin(), s.TrackWait.end(), 0);
  s.Tempo = s.Looped ? s.PassTempo : kLoadTempo;
  s.Merge.Start(s.TrackWait);
  s.CurTrack = 0;
  s.SentTicks = 0;
  s.PassTakesTime = false;
  s.PassTick = 0;
  for (auto& notes : s.Sounding) notes.reset();
  s.Prelude.clear();
  s.PreludeSent = 0;
  player.ScrollText = s.PassText;
}

// Whether a walk that has reached its target reads the current track's next
// event all the same: a meta event at the target, which sends nothing but
// the tempo the chase carries, or a track's end anywhere, which takes no
// time. So a target on the song's last tick, or behind its last message, is
// at its end.
bool SilentToRead(const PlayerState& s, bool atTarget) {
  const int32_t end = std::min(s.TrackEnd[s.CurTrack], static_cast<int32_t>(s.SongData.size()));
  const int32_t pos = s.TrackPos[s.CurTrack];
  if (pos < 0 || end - pos < 2 || Bytes(s.SongData)[pos] != kMetaEvent) return false;
  return atTarget || Bytes(s.SongData)[pos + 1] == kEndOfTrack;
}

// A seek far into a pass skips the notes before its target: each track is
// read on its own up to a margin short of it, in windows of the song's
// ticks (the target's tick is known once the tempos before it are), and
// only the rest goes through the walk, in the merged order. The margin
// keeps the ticks where the walk would stop for the walk itself.
constexpr int64_t kSkipMargin = 2;
constexpr int64_t kSkipWindows = 64;
// With the load's index a window costs each track a jump and a few events,
// whatever its width: fewer windows, at the cost of reading one window's kept
// events twice when a tempo brings the target in front of its end.
constexpr int64_t kIndexedWindows = 8;

// Reads the events the skip kept as the walk reads them: a channel message
// goes to the chase, as Pass takes it, and moves the walk's ticks to its own.
// The notes passed over between them leave their ticks to SettleSkip.
void TakeSkipped(Fill& f, std::vector<SkippedEvent>& kept) {
  PlayerState& s = f.s;
  Walk& walk = *f.walk;
  for (const SkippedEvent& e : kept) {
    if (e.status < 0xF0) {
      walk.chase.Channel(e.status, e.data[0], e.data[1]);
      walk.merged = e.tick;
      continue;
    }
    s.CurTrack = e.track;
    s.TrackPos[e.track] = e.pos;
    s.TrackStatus[e.track] = e.running;
    s.TrackWait[e.track] = static_cast<int32_t>(e.tick - walk.merged);
    walk.at = e.tick;
    try {
      ReadEvent(f);
    } catch (const ReadFault&) {
      // The skip has ended the track there already.
    }
    walk.merged += s.SentTicks;
    s.SentTicks = 0;
  }
  kept.clear();
}

// The builder's state where the walk first meets a track's event at or
// after the tick the skip read up to, as a merge there leaves it.
void SettleSkip(PlayerState& s, Walk& walk, const TrackSkip& skip) {
  walk.merged = std::max(walk.merged, skip.LastNote());
  const std::vector<TrackSkip::Track>& tracks = skip.Tracks();
  int32_t first = -1;
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    const TrackSkip::Track& t = tracks[static_cast<size_t>(k)];
    s.TrackPos[k] = t.live ? t.pos : -1;
    s.TrackStatus[k] = t.running;
    s.TrackWait[k] = t.live ? static_cast<int32_t>(t.due - walk.merged) : 0;
    if (t.live && (first < 0 || t.due < tracks[static_cast<size_t>(first)].due)) first = k;
  }
  s.Merge.Start(s.TrackWait);
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    if (!tracks[static_cast<size_t>(k)].live) s.Merge.End(k);
  }
  s.CurTrack = first;
  s.SentTicks = 0;
  s.PassTick = walk.merged;
  s.PassTakesTime = walk.merged > 0;
  walk.at = tracks[static_cast<size_t>(first)].due;
}

// Where a skip may read up to, by the tempos the walk has and those among kept.
int64_t SkipEnd(const Walk& walk, const std::vector<SkippedEvent>& kept) {
  TempoMap tempos = walk.tempos;
  for (const SkippedEvent& e : kept) {
    if (e.tempo >= 0) tempos.SetTempo(e.tick, e.tempo);
  }
  return Walk::FirstTickAt(tempos, walk.micros) - kSkipMargin;
}

// Skips from the start of the pass towards the walk's target, where it can;
// else the walk goes from the start.
void SkipAhead(Player& player, Walk& walk) {
  PlayerState& s = StateOf(player);
  if (!walk.byTick && !walk.tempos.Timed()) return;
  TrackSkip skip(s, &s.StartIndex);
  Fill f{player, s, Bytes(s.SongData), &walk};
  const int64_t windows = skip.Indexed() ? kIndexedWindows : kSkipWindows;
  const int64_t width = std::max<int64_t>(1, s.Facts.endTick / windows);
  int64_t from = 0;
  for (bool last = false; !last;) {
    TrackSkip before = skip;
    int64_t to = walk.byTick ? walk.reach - kSkipMargin : from + width;
    bool read = skip.ReadTo(to);
    last = walk.byTick;
    if (read && !walk.byTick) {
      const int64_t end = SkipEnd(walk, skip.Kept());
      if (end < to) {
        skip = before;
        to = std::max(from, end);
        read = skip.ReadTo(to);
        last = true;
      }
    }
    // A song that ends first, or a tick too far for the builder, is walked
    // from the last window on.
    if (!read || !skip.AnyLive()) {
      skip = std::move(before);
      to = from;
      last = true;
    }
    TakeSkipped(f, skip.Kept());
    from = to;
  }
  if (from > 0) SettleSkip(s, walk, skip);
}

// Reads the current pass from where the walk stands up to its target,
// sending nothing; false when the song's end came first (see Advance).
bool WalkToTarget(Player& player, Walk& walk) {
  PlayerState& s = StateOf(player);
  SkipAhead(player, walk);
  Fill f{player, s, Bytes(s.SongData), &walk};
  for (;;) {
    if (s.TrackWait[s.CurTrack] > 0) {
      walk.merged += s.SentTicks;
      MergeTracks(s);
    }
    walk.at = walk.merged + s.TrackWait[s.CurTrack];
    if (walk.at >= walk.reach && !SilentToRead(s, walk.AtTarget())) return true;
    if (Advance(f) == Step::FillEnds) return false;
  }
}

StreamEvent ShortEvent(uint32_t type, uint32_t value, int32_t delta = 0) {
  StreamEvent event;
  event.DeltaTime = delta;
  event.EventWord = static_cast<uint32_t>(ShiftToTopByte(static_cast<int32_t>(type))) | value;
  return event;
}

// What the song changes on each channel, read track by track: unlike the
// state at the target, it needs no merge.
ChannelUse SongChannelUse(const PlayerState& s) {
  ChannelUse use;
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    SongCursor track(Bytes(s.SongData), std::min<int64_t>(s.TrackEnd[k], s.SongData.size()),
                     s.TrackTop[k]);
    uint8_t running = 0x80;  // as a track starts to play
    try {
      for (TrackEvent e = ReadEvent(track, running); !e.IsMeta(kEndOfTrack);
           e = ReadEvent(track, running)) {
        if (e.IsChannel()) use.Channel(e.status, e.data[0], e.data[1]);
        track.ReadVarLen();
      }
    } catch (const ReadFault&) {
      // The track ends where it breaks off, as it does in play.
    }
  }
  return use;
}

// A device that keeps its state gets back what the song uses and has not set
// by the target; what it is is read once a song.
const ChannelUse* PutBack(PlayerState& s) {
  if (!s.PortDevice) return nullptr;
  if (!s.SongUse) s.SongUse = SongChannelUse(s);
  return &*s.SongUse;
}

// The tempo in force, the chased messages, and when the target falls between
// two ticks a lead-in: one tick at a tempo that makes it last the fraction.
void QueuePrelude(Player& player, const Walk& walk, double lead) {
  PlayerState& s = StateOf(player);
  const uint32_t tempo = ScaledTempo(s.Tempo, s.TempoRate);
  if (walk.tempoMet || s.Tempo != kLoadTempo) {
    s.Prelude.push_back(ShortEvent(midi::MEVT_TEMPO, tempo));
  }
  for (const ChasedMessage& m : walk.chase.Messages(PutBack(s))) {
    if (m.word != 0) {
      s.Prelude.push_back(ShortEvent(midi::MEVT_SHORTMSG, m.word));
    } else {
      const int64_t count = LongCount(m.sysEx);
      s.Prelude.push_back(LongEvent(s, m.sysEx, count, Padded(count)));
      s.Prelude.back().DeltaTime = 0;
    }
  }
  if (lead > 0) {
    const auto shortTempo = static_cast<uint32_t>(std::max(1L, std::lround(lead * tempo)));
    s.Prelude.push_back(ShortEvent(midi::MEVT_TEMPO, shortTempo));
    s.Prelude.push_back(ShortEvent(midi::MEVT_TEMPO, tempo, 1));
  }
}

// Whether the next event lies at or past the loop's end, with a pass of the
// loop still to play: the first pass is the song's, so n passes take n - 1
// jumps, and a song alone in the playlist may loop until it is stopped. A
// pass started past the loop's end (a seek there) has the loop behind it.
bool LoopJumpDue(const Player& player) {
  const PlayerState& s = StateOf(player);
  const LoopPoints& loop = s.Facts.loop;
  if (!player.LoopPoints.on || !loop.Found() || s.Looped) return false;
  if (s.PassTick > loop.endTick) return false;
  if (s.PassTick + s.TrackWait[s.CurTrack] < loop.endTick) return false;
  return (s.LoopOne && player.LoopPoints.endlessAlone) ||
         s.LoopJumps + 1 < player.LoopPoints.passes;
}

// The notes sounding stop at the loop's end, then the tracks go on at the
// loop's start, which is due at once; the channels keep what else they hold.
// Resumed by the next fill when the buffer is full first. The fill ends with
// the jump: the song's place keeps two passes, one buffer's worth.
Step JumpToLoopStart(Fill& f) {
  PlayerState& s = f.s;
  const LoopPoints& loop = s.Facts.loop;
  for (uint8_t channel = 0; channel < s.Sounding.size(); ++channel) {
    for (uint8_t note = 0; s.Sounding[channel].any() && note < 128; ++note) {
      if (!s.Sounding[channel].test(note)) continue;
      if (f.offset >= kRoomLimit) return Step::FillEnds;
      PutEvent(s, ShortEvent(midi::MEVT_SHORTMSG, 0x80u | channel | uint32_t{note} << 8,
                             static_cast<int32_t>(loop.endTick - s.PassTick)),
               f.offset, false);
      f.offset += kEventSize;
      s.Sounding[channel].reset(note);
    }
  }
  if (f.offset > kRoomLimit) return Step::FillEnds;
  const auto rest = static_cast<int32_t>(loop.endTick - s.PassTick);
  RewindPass(f.player);
  Walk walk(s, loop.startTick);
  if (!WalkToTarget(f.player, walk)) return Step::FillEnds;
  s.SentTicks = static_cast<int32_t>(std::clamp(loop.startTick, walk.merged, walk.at) - walk.merged);
  // The tempo at the loop's start, which also carries the time left to its end.
  const int32_t sent = s.SentTicks;
  PutEvent(s, ShortEvent(midi::MEVT_TEMPO, ScaledTempo(s.Tempo, s.TempoRate), rest), f.offset,
           false);
  f.offset += kEventSize;
  s.SentTicks = sent;
  s.PassTick = loop.startTick;
  s.Passes.Start(s.StreamTicks, loop.startTick, walk.tempos);
  ++s.LoopJumps;
  return Step::FillEnds;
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
  if (WritePrelude(f)) {
    for (;;) {
      if (s.TrackWait[s.CurTrack] > 0) MergeTracks(s);
      const Step step = LoopJumpDue(*this) ? JumpToLoopStart(f) : Advance(f);
      if (step == Step::FillEnds) break;
    }
  }
  HandOver(*this, f.offset);
}

bool Player::ChaseTo(double seconds) {
  PlayerState& s = state_;
  if (s.TrackCount == 0 || s.StreamBuf.size() != static_cast<size_t>(kStreamBufSize)) {
    std::fprintf(stderr, "Mdl_Midi::ChaseTo: no song is loaded\n");
    return false;
  }
  RewindPass(*this);
  const double micros = std::max(seconds, 0.0) * 1e6;
  Walk walk(s, micros);
  const bool reached = WalkToTarget(*this, walk);
  s.StartIndex = {};  // it served the song's start, which this seek was
  if (!reached) {
    // The song ended first: a repeat goes on from its start, chased.
    const bool repeats = s.Playing && !NextPending && s.CurTrack >= 0;
    if (repeats) {
      QueuePrelude(*this, walk, 0);
      s.Passes.Start(s.LeadTicks, 0, TempoMap(s.TimeDiv, s.Tempo));
    }
    if (!repeats) HandOver(*this, 0);
    SetTempoRate(s.TempoRate);
    return repeats;
  }
  // The stream starts at the target, which may fall between two ticks: a
  // lead-in then takes the stream to the next tick.
  const TempoMap& tempos = walk.tempos;
  const double tick = tempos.TickAt(micros);
  double start = std::floor(tick);
  double lead = 0;
  if (tempos.Smpte()) {
    start = std::round(tick);  // the tempo cannot shorten a tick
  } else if (tempos.MicrosAt(start + 1) - micros < kSameMicros) {
    start += 1;
  } else if (micros - tempos.MicrosAt(start) >= kSameMicros) {
    lead = start + 1 - tick;
  }
  start = std::clamp(start, static_cast<double>(walk.merged), static_cast<double>(walk.at));
  s.SentTicks = static_cast<int32_t>(static_cast<int64_t>(start) - walk.merged);
  s.PassTick = static_cast<int64_t>(start);
  QueuePrelude(*this, walk, lead);
  s.Passes.Start(s.LeadTicks, static_cast<int64_t>(start), walk.tempos);
  SetTempoRate(s.TempoRate);
  return true;
}

}  // namespace Mdl_Midi
