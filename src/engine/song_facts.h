// The facts of a song: what the window, the tray, the media controls and the
// file dialogs' preview show of it, worked out once from the bytes loaded.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

#include "engine/player_types.h"
#include "engine/song_lyrics.h"
#include "platform/text/legacy_text.h"

namespace Mdl_Midi {

struct PlayerState;
class SkipIndex;

// Where a song marks the part to loop: by marker events "loopStart" and
// "loopEnd", or by controller 111 (a start only). With no end mark the loop
// ends at the song's end, the delta of its end-of-track event included.
enum class LoopMark { None, Markers, Controller };

// How a song gives its lyrics: Lyric events, or the texts of a karaoke file
// (one whose Text event begins "@K").
enum class LyricsKind { None, LyricEvents, Karaoke };

struct LoopPoints {
  LoopMark mark = LoopMark::None;
  int64_t startTick = 0;  // of the pass as loaded
  int64_t endTick = 0;    // after startTick
  int64_t startMicros = -1;  // at 100 %; -1 when the division gives no time
  int64_t endMicros = -1;

  bool Found() const { return mark != LoopMark::None; }
};

struct SongFacts {
  QString path;       // the entry the facts are of; empty while no song is loaded
  QString title;      // the first track's name (FF 03) on one line, else the file's name
  QString trackName;  // the first track's name as it is; empty when it has none
  QString firstText;  // the first text event of the merged song
  Text::SongEncoding encoding;  // how the song's texts read, chosen once at its load
  LyricsKind lyrics = LyricsKind::None;
  std::vector<LyricLine> lyricLines;  // in the song's order; none when lyrics is None
  QString text;       // the last text event of the merged song, as the player shows it
  QString copyright;  // the last copyright event
  int32_t format = 0;    // the header's words
  int32_t tracks = 0;
  int32_t division = 0;
  int64_t lengthMicros = -1;  // the first pass at 100 %; -1 when the division gives no time
  int64_t endTick = 0;        // the end of the longest track, its end event's delta included
  LoopPoints loop;
};

// The facts of the song s holds as the load left it; path is its entry (a
// file, or "#n" for one of the program's own songs). With index, the same
// scan fills it for a seek into the song's first pass.
SongFacts ReadSongFacts(const PlayerState& s, const QString& path, SkipIndex* index = nullptr);

// Song times as the facts show them: seconds with three decimals and " s";
// "unknown" for -1, a song whose division gives no time.
QString SecondsText(int64_t micros);
// "2.000-4.000 s (markers)", "2.000-5.000 s (controller 111)" or "none".
QString LoopText(const LoopPoints& loop);
// "yes (lyric events)", "yes (karaoke)" or "no".
QString LyricsText(LyricsKind lyrics);

// The file at path loaded as PlayMidi loads it, with no stream: kPlayed, or
// the code that says why it would not play (kNotMidi, kFormatRefused,
// kBadTrackHeader, kShortData, kCannotOpen); its facts when it plays.
PlayCode LoadSongFacts(const QString& path, SongFacts& facts);

}  // namespace Mdl_Midi
