// What the desktop's media controls and the window's keys see of the player
// and what they can ask of it; the window implements it.
//
// Threads: the window's thread only.
#pragma once

#include <QString>
#include <QStringList>

#include "engine/player_types.h"

class MediaControl {
 public:
  using Status = Mdl_Midi::PlayStatus;

  struct Track {
    int number = -1;    // -1: no song; otherwise it tells this song from the one before
    QString title;
    QString path;       // the song's file; empty for one of the program's own songs
    qint64 lengthMicros = 0;  // the first pass at 100 %
    QString lyrics;           // its lines, one a line; empty when it has none
  };

  virtual ~MediaControl() = default;

  virtual Status PlaybackStatus() const = 0;
  virtual int EntryCount() const = 0;
  virtual int TempoPercent() const = 0;  // 10 to 200
  virtual double Volume() const = 0;     // 1.0 is the usual level
  virtual Track CurrentTrack() const = 0;
  // The song time sounding, from the current pass's start; 0 when stopped.
  virtual qint64 PositionMicros() const = 0;
  virtual Mdl_Midi::RepeatMode Repeat() const = 0;  // what the playlist's end does
  virtual bool Shuffle() const = 0;  // the playlist plays in a random order

  // The tempo slider moved to percent (10 to 200), as by the user.
  virtual void SetTempoPercent(int percent) = 0;
  virtual void SetVolume(double volume) = 0;  // 0 or more
  // As the main menu's "Repeat" and "Shuffle" do: applied and stored.
  virtual void SetRepeat(Mdl_Midi::RepeatMode mode) = 0;
  virtual void SetShuffle(bool on) = 0;
  virtual void Play() = 0;    // the entry from its start, as the Play button does
  virtual void Pause() = 0;   // while playing
  virtual void Resume() = 0;  // while paused
  virtual void Stop() = 0;
  virtual void Next() = 0;
  virtual void Previous() = 0;
  // The current song goes on from micros of its own time (0 or more); past
  // its end, as its end does. Nothing when stopped.
  virtual void SeekTo(qint64 micros) = 0;
  virtual void Open(const QStringList& files) = 0;  // the new playlist, played as a drop is
  virtual void Raise() = 0;
  virtual void Quit() = 0;
};

// Pauses while playing, resumes while paused, plays while stopped.
void PlayPause(MediaControl& control);
