#include "engine/song_summary.h"

#include <QFileInfo>
#include <algorithm>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_load.h"
#include "engine/track_event.h"
#include "platform/text/legacy_text.h"

namespace SongPreview {

namespace {

using Mdl_Midi::ReadFault;
using Mdl_Midi::TrackEvent;

// An event that matters for the summary, at its place in the merged song.
struct Mark {
  int64_t tick;
  int32_t track;
  enum Kind { Tempo, Text, Copyright } kind;
  int32_t tempo;  // for Tempo
  int32_t from, length;  // for the texts
};

// Events due at one tick go out track by track, as the player merges them;
// a stable sort keeps each track's own order.
bool Earlier(const Mark& a, const Mark& b) {
  return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
}

void Note(const TrackEvent& e, int64_t tick, int32_t track, std::vector<Mark>& marks) {
  using namespace Mdl_Midi;
  if (e.IsMeta(kTempoEvent)) marks.push_back({tick, track, Mark::Tempo, e.tempo, 0, 0});
  if (e.IsMeta(kTextEvent)) marks.push_back({tick, track, Mark::Text, 0, e.from, e.length});
  if (e.IsMeta(kCopyrightEvent))
    marks.push_back({tick, track, Mark::Copyright, 0, e.from, e.length});
}

// Notes track k's marks; gives the tick of its end event, or of its last
// complete event when a fault ends it first, as the player ends a track.
int64_t ScanTrack(const Mdl_Midi::PlayerState& s, int32_t k, std::vector<Mark>& marks) {
  Mdl_Midi::SongCursor track(Mdl_Midi::Bytes(s.SongData), s.TrackEnd[k], s.TrackPos[k]);
  uint8_t status = s.TrackStatus[k];
  int64_t tick = s.TrackWait[k];
  int64_t endTick = 0;
  try {
    for (;;) {
      const TrackEvent e = Mdl_Midi::ReadEvent(track, status);
      if (e.IsMeta(Mdl_Midi::kEndOfTrack)) return tick;
      Note(e, tick, k, marks);
      endTick = tick;
      tick += track.ReadVarLen();
    }
  } catch (const ReadFault&) {
    return endTick;
  }
}

// The stream's frame rate; one it refuses (the player's result 6) at the
// division's own number.
double FramesPerSecond(int32_t division) {
  const long double rate = midi::SmpteFramesPerSecond(static_cast<uint32_t>(division));
  return rate != 0 ? static_cast<double>(rate) : -static_cast<int8_t>(division >> 8);
}

int64_t TicksToUs(int64_t ticks, int32_t tempo, int32_t division) {
  if (division & 0x8000) {
    const double framesPerSecond = FramesPerSecond(division);
    const int32_t perFrame = division & 0xFF;
    return static_cast<int64_t>(static_cast<double>(ticks) * 1e6 / (framesPerSecond * perFrame));
  }
  return ticks * tempo / division;
}

void Summarize(const Mdl_Midi::PlayerState& s, SongSummary& summary) {
  std::vector<Mark> marks;
  int64_t songEnd = 0;
  for (int32_t k = 0; k < s.TrackCount; ++k) songEnd = std::max(songEnd, ScanTrack(s, k, marks));
  std::stable_sort(marks.begin(), marks.end(), Earlier);

  const int32_t division = s.TimeDiv;
  const bool timed = (division & 0x8000) ? (division & 0xFF) != 0 : division != 0;
  int64_t us = 0, lastTick = 0;
  int32_t tempo = Mdl_Midi::kLoadTempo;
  for (const Mark& m : marks) {
    if (m.kind == Mark::Tempo) {
      if (timed) us += TicksToUs(m.tick - lastTick, tempo, division);
      lastTick = m.tick;
      tempo = m.tempo;
    } else {
      // the last of each, as the player keeps them after the first pass
      (m.kind == Mark::Text ? summary.Text : summary.Copyright) = Text::FromLegacy(
          s.SongData.constData() + m.from, static_cast<size_t>(m.length));
    }
  }
  summary.LengthUs = timed ? us + TicksToUs(songEnd - lastTick, tempo, division) : -1;
}

}  // namespace

SongSummary SummarizeSong(const QString& path) {
  SongSummary summary;
  Mdl_Midi::PlayerState s;
  try {
    if (QFileInfo(path).size() > kLargestPreview || !Mdl_Midi::LoadSongData(s, path)) {
      summary.LoadCode = 9;
      return summary;
    }
    summary.LoadCode = Mdl_Midi::CheckHeader(s);
    if (summary.LoadCode != 0) return summary;
    summary.Format = Mdl_Midi::ReadWordBE(s.SongData, 8);
    summary.Tracks = s.TrackCount;
    summary.Division = s.TimeDiv;
    summary.LoadCode = Mdl_Midi::WalkTracks(s);
  } catch (const ReadFault&) {
    summary.LoadCode = 8;
  }
  if (summary.LoadCode == 0) Summarize(s, summary);
  return summary;
}

}  // namespace SongPreview
