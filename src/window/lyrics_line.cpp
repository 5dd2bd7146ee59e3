/*
 * Polls the player while it plays and hands the info line the current lyric with its count of sung
 * characters. Follow sets the timer going or stops it, then calls Show; each tick calls Show
 * alone. A paused song keeps its lyric, since only Stopped hides it.
 */
#include "window/lyrics_line.h"

#include <cmath>

#include "engine/song_lyrics.h"
#include "window/info_line.h"

LyricsLine::LyricsLine(const Mdl_Midi::Player& player, InfoLine& line, QObject* parent)
    : QObject(parent), player_(player), line_(line) {
  timer_.setInterval(kLook);
  connect(&timer_, &QTimer::timeout, this, &LyricsLine::Show);
}

void LyricsLine::SetShown(bool shown) {
  shown_ = shown;
  Follow();
}

void LyricsLine::Follow() {
  const Mdl_Midi::PlayStatus status = player_.Status();
  if (shown_ && status == Mdl_Midi::PlayStatus::Playing) {
    if (!timer_.isActive()) timer_.start();
  } else {
    timer_.stop();
  }
  Show();
}

void LyricsLine::Show() {
  const std::vector<Mdl_Midi::LyricLine>& lines = player_.Song().lyricLines;
  const bool shows = shown_ && player_.Status() != Mdl_Midi::PlayStatus::Stopped;
  const Mdl_Midi::LyricPlace place =
      shows ? Mdl_Midi::LyricsAt(lines, std::llround(player_.Position() * 1e6))
            : Mdl_Midi::LyricPlace{};
  if (place.line < 0) {
    line_.ShowLyric(QString(), 0);
    return;
  }
  const Mdl_Midi::LyricLine& line = lines[static_cast<size_t>(place.line)];
  int lit = 0;
  // place.lit counts syllables, ShowLyric wants characters: with "Hel" and "lo", one lit syllable
  // gives 3.
  for (int k = 0; k < place.lit; ++k) lit += static_cast<int>(line.syllables[static_cast<size_t>(k)].text.size());
  line_.ShowLyric(line.Text(), lit);
}
