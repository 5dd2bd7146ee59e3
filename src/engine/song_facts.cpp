#include "engine/song_facts.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_load.h"
#include "engine/song_texts.h"
#include "engine/song_time.h"
#include "engine/track_event.h"
#include "platform/text/legacy_text.h"

namespace Mdl_Midi {

namespace {

constexpr int32_t kFormatWord = 8;  // where the header keeps the format
constexpr uint8_t kMarkerEvent = 0x06;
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
         e.IsMeta(kMarkerEvent) || IsLoopController(e);
}

// Events due at one tick go out track by track, as the player merges them;
// a stable sort keeps each track's own order.
bool Earlier(const Mark& a, const Mark& b) {
  return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
}

// Notes track k's marks; gives the tick of its end event, or of its last
// complete event when a fault ends it first, as the player ends a track.
int64_t ScanTrack(const PlayerState& s, int32_t k, std::vector<Mark>& marks) {
  SongCursor track(Bytes(s.SongData), s.TrackEnd[k], s.TrackPos[k]);
  uint8_t status = s.TrackStatus[k];
  int64_t tick = s.TrackWait[k];
  int64_t endTick = 0;
  try {
    for (;;) {
      const TrackEvent e = ReadEvent(track, status);
      if (e.IsMeta(kEndOfTrack)) return tick;
      if (Wanted(e)) marks.push_back({tick, k, e});
      endTick = tick;
      tick += track.ReadVarLen();
    }
  } catch (const ReadFault&) {
    return endTick;
  }
}

QString MetaText(const PlayerState& s, const TrackEvent& e) {
  return Text::FromLegacy(s.SongData.constData() + e.from, static_cast<size_t>(e.length));
}

// Takes in the marks in the merged song's order: the tempos into the song's
// time, and the last of each text, as the player keeps them after a pass.
void TakeMarks(const PlayerState& s, const std::vector<Mark>& marks, TempoMap& tempos,
               SongFacts& facts) {
  for (const Mark& m : marks) {
    const TrackEvent& e = m.event;
    if (e.IsMeta(kTempoEvent)) tempos.SetTempo(m.tick, e.tempo);
    if (e.IsMeta(kTextEvent)) facts.text = MetaText(s, e);
    if (e.IsMeta(kCopyrightEvent)) facts.copyright = MetaText(s, e);
  }
}

// A marker's name, compared as ASCII whatever the song's code page.
bool MarkerIs(const PlayerState& s, const TrackEvent& e, const char* name) {
  if (!e.IsMeta(kMarkerEvent)) return false;
  const QByteArray text = QByteArray(s.SongData.constData() + e.from, e.length).trimmed();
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

SongFacts ReadSongFacts(const PlayerState& s, const QString& path) {
  SongFacts facts;
  facts.title = SongTitle(s.SongData, path);
  facts.format = ReadWordBE(s.SongData, kFormatWord);
  facts.tracks = s.TrackCount;
  facts.division = s.TimeDiv;
  std::vector<Mark> marks;
  int64_t songEnd = 0;
  for (int32_t k = 0; k < s.TrackCount; ++k) songEnd = std::max(songEnd, ScanTrack(s, k, marks));
  std::stable_sort(marks.begin(), marks.end(), Earlier);
  TempoMap tempos(s.TimeDiv, kLoadTempo);
  TakeMarks(s, marks, tempos, facts);
  facts.endTick = songEnd;
  facts.loop = FindLoop(s, marks, songEnd);
  if (tempos.Timed()) {
    const auto micros = [&](int64_t tick) {
      return std::llround(tempos.MicrosAt(static_cast<double>(tick)));
    };
    facts.lengthMicros = micros(songEnd);
    if (facts.loop.Found()) {
      facts.loop.startMicros = micros(facts.loop.startTick);
      facts.loop.endMicros = micros(facts.loop.endTick);
    }
  }
  return facts;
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
