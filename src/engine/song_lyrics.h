// A song's lyrics as lines of syllables, each at its place in the song, and
// where a place of the song stands in them.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace Mdl_Midi {

struct LyricSyllable {
  QString text;         // as it shows: its marks and line ends taken off
  int64_t tick = 0;     // in the merged song
  int64_t micros = -1;  // at 100 %; -1 when the division gives no time
  int32_t at = 0;       // where its event's data starts in the song's bytes
};

// How a syllable's own bytes place it: "\" in front starts a paragraph, "/" a
// line; a CR or LF at its end ends its line.
struct SyllableMarks {
  bool paragraph = false;
  bool line = false;
  bool endsLine = false;
  int32_t skip = 0;  // bytes of marks in front
  int32_t keep = 0;  // bytes of text behind them, line ends left out
};
SyllableMarks ReadSyllableMarks(const char* bytes, int32_t size);

struct LyricLine {
  std::vector<LyricSyllable> syllables;  // never empty
  bool paragraph = false;                // the line starts a paragraph

  QString Text() const;
  // When it begins: its first syllable's time.
  int64_t Micros() const { return syllables.front().micros; }
};

// Builds the lines from the syllables in the song's order, their marks read
// by ReadSyllableMarks; a line with nothing to show is left out.
class LineBreaker {
 public:
  void Add(LyricSyllable syllable, const SyllableMarks& marks);
  std::vector<LyricLine> Lines();

 private:
  void EndLine();

  std::vector<LyricLine> lines_;
  LyricLine line_;
  bool paragraph_ = false;  // the next line starts a paragraph
};

// All lines, one a line.
QString LyricsLines(const std::vector<LyricLine>& lines);

// The last line begun by micros (its first syllable due); -1 before the first.
int LineBegunAt(const std::vector<LyricLine>& lines, int64_t micros);

// What the info line shows at a place of the song: a line, and how many of
// its syllables have sounded. A line whose last syllable has been sung gives
// way to the next halfway to that one's start, and no later than kLeadMicros
// after it, so that the singer sees it coming; before the first syllable the
// first line shows, none lit.
struct LyricPlace {
  int line = -1;  // -1: none (no lyrics, or a song that has no time)
  int lit = 0;
};
constexpr int64_t kLeadMicros = 1'000'000;
LyricPlace LyricsAt(const std::vector<LyricLine>& lines, int64_t micros);

}  // namespace Mdl_Midi
