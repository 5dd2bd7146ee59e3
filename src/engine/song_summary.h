// What the file dialogs' preview pane shows of a song: whether the player
// loads it, its format, tracks, division, length at 100 % and its text and
// copyright, read with the engine's own load checks and event walker.
#pragma once

#include <QString>
#include <cstdint>

namespace SongPreview {

struct SongSummary {
  int32_t LoadCode = 0;  // what loading it in PlayMidi gives: 0, or 3, 4, 7, 8, 9
  int32_t Format = 0;
  int32_t Tracks = 0;
  int32_t Division = 0;    // the header's division word
  int64_t LengthUs = -1;   // at 100 %; -1 when the division gives no time (0)
  QString Text;            // the song's text and copyright as the player shows them
  QString Copyright;
};

// Files larger than this are not read for a preview.
constexpr int64_t kLargestPreview = 64 * 1024 * 1024;

SongSummary SummarizeSong(const QString& path);

}  // namespace SongPreview
