#include "engine/song_facts.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_load.h"
#include "engine/song_texts.h"
#include "engine/song_time.h"
#include "engine/track_event.h"
#include "engine/track_skip.h"
#include "platform/text/song_encoding.h"

namespace Mdl_Midi {

namespace {

constexpr int32_t kFormatWord = 8;  // where the header keeps the format
constexpr uint8_t kMarkerEvent = 0x06;
constexpr uint8_t kNameEvent = 0x03;
constexpr uint8_t kLoopController = 111;

// An event a fact is read from, at its place in the merged song.
struct Mark {
  int64_t tick;
  int32_t track;
  TrackEvent event;
};

bool IsLoopController(const TrackEvent& e) {
  return (e.status & 0xF0) == 0xB0 && e.data[0] == kLoopController;
}

bool Wanted(const TrackEvent& e) {
  return e.IsMeta(kTempoEvent) || e.IsMeta(kTextEvent) || e.IsMeta(kCopyrightEvent) ||
         e.IsMeta(kMarkerEvent) || e.IsMeta(kLyricEvent) || e.IsMeta(kNameEvent) ||
         IsLoopController(e);
}

// Events due at one tick go out track by track, as the player merges them;
// a stable sort keeps each track's own order.
bool Earlier(const Mark& a, const Mark& b) {
  return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
}

// Notes track k's marks, and with kIndexed what a seek reads of it: a place
// every kStep notes, and the events a seek keeps. Gives the tick of its end
// event, or of its last complete event when a fault ends it first, as the
// player ends a track. The scan of every load has no index to fill, and runs
// apart from the other, so that the index costs it nothing.
template <bool kIndexed>
int64_t ScanTrack(const PlayerState& s, int32_t k, std::vector<Mark>& marks, SkipIndex* index) {
  SongCursor track(Bytes(s.SongData), s.TrackEnd[k], s.TrackPos[k]);
  uint8_t status = s.TrackStatus[k];
  int64_t tick = s.TrackWait[k];
  int64_t endTick = 0;
  int32_t toStop = SkipIndex::kStep;
  if constexpr (kIndexed) {
    index->Expect(k, s.TrackEnd[k] - s.TrackPos[k]);
    index->AddStop(k, {s.TrackPos[k], status, tick, true}, -1);
  }
  try {
    for (;;) {
      if (ReadNote(track, status)) {
        endTick = tick;
        tick += track.ReadVarLen();
        // A place behind a note has that note's tick as the last.
        if (kIndexed && --toStop == 0) {
          toStop = SkipIndex::kStep;
          index->AddStop(k, {static_cast<int32_t>(track.Pos()), status, tick, true}, endTick);
        }
        continue;
      }
      // A note not read leaves the cursor and the running status as they were.
      const auto at = static_cast<int32_t>(track.Pos());
      const uint8_t running = status;
      const TrackEvent e = ReadEvent(track, status);
      if (e.IsMeta(kEndOfTrack)) return tick;
      if (Wanted(e)) marks.push_back({tick, k, e});
      if constexpr (kIndexed) index->Keep(KeptEvent(tick, k, at, running, e));
      endTick = tick;
      tick += track.ReadVarLen();
    }
  } catch (const ReadFault&) {
    return endTick;
  }
}

QByteArrayView MetaBytes(const PlayerState& s, const TrackEvent& e) {
  return QByteArrayView(s.SongData.constData() + e.from, e.length);
}

QString MetaText(const PlayerState& s, const TrackEvent& e, const Text::SongEncoding& encoding) {
  return Text::Decode(encoding, s.SongData.constData() + e.from, static_cast<size_t>(e.length));
}

// Takes in the marks in the merged song's order: the tempos into the song's
// time, and the last of each text, as the player keeps them after a pass.
void TakeMarks(const PlayerState& s, const std::vector<Mark>& marks, TempoMap& tempos,
               SongFacts& facts) {
  const Text::SongEncoding& encoding = facts.encoding;
  bool texted = false;
  for (const Mark& m : marks) {
    const TrackEvent& e = m.event;
    if (e.IsMeta(kTempoEvent)) tempos.SetTempo(m.tick, e.tempo);
    if (e.IsMeta(kTextEvent)) facts.text = MetaText(s, e, encoding);
    if (e.IsMeta(kTextEvent) && !std::exchange(texted, true)) facts.firstText = facts.text;
    if (e.IsMeta(kCopyrightEvent)) facts.copyright = MetaText(s, e, encoding);
  }
}

bool IsText(const TrackEvent& e) { return e.status == kMetaEvent && e.metaType != kTempoEvent; }

// A karaoke file's mark wins over Lyric events.
LyricsKind FindLyrics(const PlayerState& s, const std::vector<Mark>& marks) {
  LyricsKind kind = LyricsKind::None;
  for (const Mark& m : marks) {
    const TrackEvent& e = m.event;
    if (e.IsMeta(kTextEvent) && MetaBytes(s, e).startsWith("@K")) {
      return LyricsKind::Karaoke;
    }
    if (e.IsMeta(kLyricEvent)) kind = LyricsKind::LyricEvents;
  }
  return kind;
}

// -1 when the division gives no time.
int64_t MicrosOf(const TempoMap& tempos, int64_t tick) {
  return tempos.Timed() ? std::llround(tempos.MicrosAt(static_cast<double>(tick))) : -1;
}

bool IsKaraokeText(const PlayerState& s, const TrackEvent& e) {
  return e.IsMeta(kTextEvent) && !MetaBytes(s, e).startsWith('@');
}

// The track whose texts are a karaoke file's syllables: the one that holds
// the most texts that are not headers.
int32_t KaraokeTrack(const PlayerState& s, const std::vector<Mark>& marks) {
  std::vector<int32_t> texts(static_cast<size_t>(s.TrackCount), 0);
  for (const Mark& m : marks) texts[m.track] += IsKaraokeText(s, m.event) ? 1 : 0;
  return static_cast<int32_t>(std::max_element(texts.begin(), texts.end()) - texts.begin());
}

// The syllables, decoded as the song's other texts, broken into lines.
std::vector<LyricLine> ReadLyricLines(const PlayerState& s, const std::vector<Mark>& marks,
                                      LyricsKind kind, const TempoMap& tempos,
                                      const Text::SongEncoding& encoding) {
  if (kind == LyricsKind::None) return {};
  const int32_t words = kind == LyricsKind::Karaoke ? KaraokeTrack(s, marks) : -1;
  LineBreaker lines;
  for (const Mark& m : marks) {
    const bool syllable = words < 0 ? m.event.IsMeta(kLyricEvent)
                                    : m.track == words && IsKaraokeText(s, m.event);
    if (!syllable) continue;
    const SyllableMarks read = ReadSyllableMarks(s.SongData.constData() + m.event.from, m.event.length);
    TrackEvent text = m.event;
    text.from += read.skip;
    text.length = read.keep;
    lines.Add({MetaText(s, text, encoding), m.tick, MicrosOf(tempos, m.tick), m.event.from}, read);
  }
  return lines.Lines();
}

// All of the song's texts together choose how they read.
Text::SongEncoding FindEncoding(const PlayerState& s, const std::vector<Mark>& marks) {
  std::vector<QByteArrayView> texts;
  for (const Mark& m : marks) {
    if (IsText(m.event)) texts.push_back(MetaBytes(s, m.event));
  }
  return Text::ChooseEncoding(texts);
}

// A marker's name, compared as ASCII whatever the song's code page.
bool MarkerIs(const PlayerState& s, const TrackEvent& e, const char* name) {
  if (!e.IsMeta(kMarkerEvent)) return false;
  const QByteArray text = MetaBytes(s, e).toByteArray().trimmed();
  return text.compare(name, Qt::CaseInsensitive) == 0;
}

// The first start, and the first end after it; a loop that would not hold a
// tick is none.
LoopPoints FindLoop(const PlayerState& s, const std::vector<Mark>& marks, int64_t songEnd) {
  LoopPoints loop;
  bool ended = false;
  for (const Mark& m : marks) {
    if (!loop.Found()) {
      if (MarkerIs(s, m.event, "loopStart")) loop.mark = LoopMark::Markers;
      if (IsLoopController(m.event)) loop.mark = LoopMark::Controller;
      loop.startTick = m.tick;
    } else if (MarkerIs(s, m.event, "loopEnd")) {
      loop.endTick = m.tick;
      ended = true;
      break;
    }
  }
  if (!ended) loop.endTick = songEnd;
  if (!loop.Found() || loop.endTick <= loop.startTick) return {};
  return loop;
}

}  // namespace

SongFacts ReadSongFacts(const PlayerState& s, const QString& path, SkipIndex* index) {
  SongFacts facts;
  facts.path = path;
  std::vector<Mark> marks;
  int64_t songEnd = 0;
  // The index may grow to the song's own size.
  const size_t room = static_cast<size_t>(s.SongData.size()) / sizeof(SkippedEvent);
  if (index) *index = SkipIndex(s.TrackCount, room);
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    const int64_t end =
        index ? ScanTrack<true>(s, k, marks, index) : ScanTrack<false>(s, k, marks, nullptr);
    songEnd = std::max(songEnd, end);
  }
  std::stable_sort(marks.begin(), marks.end(), Earlier);
  facts.encoding = FindEncoding(s, marks);
  const std::optional<QString> trackName = TrackName(s.SongData, facts.encoding);
  facts.title = SongTitle(trackName, path);
  facts.trackName = trackName.value_or(QString());
  facts.format = ReadWordBE(s.SongData, kFormatWord);
  facts.tracks = s.TrackCount;
  facts.division = s.TimeDiv;
  TempoMap tempos(s.TimeDiv, kLoadTempo);
  TakeMarks(s, marks, tempos, facts);
  facts.endTick = songEnd;
  facts.loop = FindLoop(s, marks, songEnd);
  facts.lyrics = FindLyrics(s, marks);
  facts.lyricLines = ReadLyricLines(s, marks, facts.lyrics, tempos, facts.encoding);
  facts.lengthMicros = MicrosOf(tempos, songEnd);
  if (facts.loop.Found()) {
    facts.loop.startMicros = MicrosOf(tempos, facts.loop.startTick);
    facts.loop.endMicros = MicrosOf(tempos, facts.loop.endTick);
  }
  return facts;
}

QString SecondsText(int64_t micros) {
  if (micros < 0) return QStringLiteral("unknown");
  return QString::number(static_cast<double>(micros) / 1e6, 'f', 3) + QStringLiteral(" s");
}

QString LoopText(const LoopPoints& loop) {
  if (!loop.Found()) return QStringLiteral("none");
  const QString by = loop.mark == LoopMark::Markers ? QStringLiteral("markers")
                                                    : QStringLiteral("controller 111");
  if (loop.startMicros < 0) {
    return QStringLiteral("ticks %1-%2 (%3)").arg(loop.startTick).arg(loop.endTick).arg(by);
  }
  return QString::number(static_cast<double>(loop.startMicros) / 1e6, 'f', 3) +
         QLatin1Char('-') + SecondsText(loop.endMicros) + QStringLiteral(" (") + by +
         QLatin1Char(')');
}

QString LyricsText(LyricsKind lyrics) {
  switch (lyrics) {
    case LyricsKind::LyricEvents: return QStringLiteral("yes (lyric events)");
    case LyricsKind::Karaoke: return QStringLiteral("yes (karaoke)");
    case LyricsKind::None: break;
  }
  return QStringLiteral("no");
}

PlayCode LoadSongFacts(const QString& path, SongFacts& facts) {
  PlayerState s;
  PlayCode code = kPlayed;
  try {
    if (!LoadSongData(s, path)) return kCannotOpen;
    code = CheckHeader(s);
    if (code == kPlayed) code = WalkTracks(s);
  } catch (const ReadFault&) {
    code = kShortData;
  }
  if (code == kPlayed) facts = ReadSongFacts(s, path);
  return code;
}

}  // namespace Mdl_Midi
