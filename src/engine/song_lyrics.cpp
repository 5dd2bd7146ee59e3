/*
 * Builds lyric lines from syllables and finds a time's place in them. A syllable's marks are read
 * from its raw bytes; LineBreaker then gathers syllables until a mark or line end closes the line.
 * LineBegunAt and LyricsAt search the finished lines, which must be in time order.
 */
#include "engine/song_lyrics.h"

#include <QStringList>
#include <algorithm>

namespace Mdl_Midi {

namespace {

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

}  // namespace

// The marks are ASCII bytes, read before decoding: no code page's second
// byte of a pair is a CR, an LF, "/" or "\" in front of its first.
SyllableMarks ReadSyllableMarks(const char* bytes, int32_t size) {
  SyllableMarks marks;
  if (size > 0 && bytes[0] == '\\') marks.paragraph = true;
  if (size > 0 && bytes[0] == '/') marks.line = true;
  marks.skip = marks.paragraph || marks.line ? 1 : 0;
  // Stopping at skip keeps the text size from going negative: "/" and a CR give skip 1, keep 0,
  // and still end the line.
  int32_t end = size;
  while (end > marks.skip && IsLineEnd(bytes[end - 1])) --end;
  marks.endsLine = end < size;
  marks.keep = end - marks.skip;
  return marks;
}

QString LyricLine::Text() const {
  QString text;
  for (const LyricSyllable& s : syllables) text += s.text;
  return text;
}

void LineBreaker::Add(LyricSyllable syllable, const SyllableMarks& marks) {
  // The old line closes first, or the new paragraph's flag would fall on it.
  if (marks.paragraph || marks.line) EndLine();
  paragraph_ = paragraph_ || marks.paragraph;
  // Line ends inside a syllable show as nothing, as those at its end.
  syllable.text.remove(QLatin1Char('\r')).remove(QLatin1Char('\n'));
  line_.syllables.push_back(std::move(syllable));
  if (marks.endsLine) EndLine();
}

void LineBreaker::EndLine() {
  const bool shows = std::any_of(line_.syllables.begin(), line_.syllables.end(),
                                 [](const LyricSyllable& s) { return !s.text.trimmed().isEmpty(); });
  // A blank line is dropped but leaves paragraph_ set, so the next line that shows starts the
  // paragraph.
  if (shows) {
    line_.paragraph = paragraph_;
    paragraph_ = false;
    lines_.push_back(std::move(line_));
  }
  line_ = {};
}

std::vector<LyricLine> LineBreaker::Lines() {
  // The last line may have no mark behind it to close it.
  EndLine();
  return std::move(lines_);
}

QString LyricsLines(const std::vector<LyricLine>& lines) {
  QStringList texts;
  for (const LyricLine& line : lines) texts << line.Text();
  return texts.join(QLatin1Char('\n'));
}

int LineBegunAt(const std::vector<LyricLine>& lines, int64_t micros) {
  const auto after = std::upper_bound(
      lines.begin(), lines.end(), micros,
      [](int64_t at, const LyricLine& line) { return at < line.Micros(); });
  return static_cast<int>(after - lines.begin()) - 1;
}

LyricPlace LyricsAt(const std::vector<LyricLine>& lines, int64_t micros) {
  if (lines.empty() || lines.front().Micros() < 0) return {};
  const int begun = LineBegunAt(lines, micros);
  if (begun < 0) return {0, 0};
  const std::vector<LyricSyllable>& syllables = lines[begun].syllables;
  const auto lit = static_cast<int>(std::count_if(
      syllables.begin(), syllables.end(), [micros](const LyricSyllable& s) { return s.micros <= micros; }));
  const size_t next = static_cast<size_t>(begun) + 1;
  if (static_cast<size_t>(lit) < syllables.size() || next == lines.size()) return {begun, lit};
  const int64_t last = syllables.back().micros;
  // After a last syllable at 4 s, a next line at 5 s shows from 4.5 s, one at 10 s from 5 s.
  const int64_t shown = last + std::min((lines[next].Micros() - last) / 2, kLeadMicros);
  return micros >= shown ? LyricPlace{static_cast<int>(next), 0} : LyricPlace{begun, lit};
}

}  // namespace Mdl_Midi
