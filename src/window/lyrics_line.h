// The lyrics in the info line: while a song that has them plays and the main
// menu's "Lyrics" is on, the line being sung takes the marquee's place, lit
// as far as it has been sung. The place comes from the player's own clock
// (the one the progress line shows), so seeks, tempo, pauses and loop jumps
// move the lyrics with the song.
//
// Threads: the window's thread only.
#pragma once

#include <QObject>
#include <QTimer>

#include "engine/mdl_midi.h"

class InfoLine;

class LyricsLine final : public QObject {
 public:
  // Both borrowed; they must outlive this.
  LyricsLine(const Mdl_Midi::Player& player, InfoLine& line, QObject* parent);

  // The main menu's check item.
  void SetShown(bool shown);
  bool Shown() const { return shown_; }
  // Looks at the player again: after it starts, stops, pauses, resumes or seeks.
  void Follow();

 private:
  static constexpr int kLook = 40;  // ms between looks while the song plays

  void Show();

  const Mdl_Midi::Player& player_;
  InfoLine& line_;
  QTimer timer_;
  bool shown_ = true;
};
