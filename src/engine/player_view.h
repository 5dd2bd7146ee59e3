// The window's elements the engine reads and writes. The window implements
// this; the headless modes have a console one, and tests a fake.
//
// Threads: called on the engine's thread only, which is the window's thread.
#pragma once

#include <QString>
#include <cstdio>

#include "engine/player_types.h"

namespace Mdl_Midi {

class PlayerView {
 public:
  virtual ~PlayerView() = default;

  virtual void SetCaption(const QString& text) = 0;           // the window's caption
  virtual void SetCopyrightCaption(const QString& text) = 0;  // Lbl_Copyright
  virtual void SetNowTempoCaption(const QString& text) = 0;   // Lbl_NowTempo
  virtual int TempoValue() const = 0;                         // HSl_Tempo, 10..200
  virtual void SetMarqueeEnabled(bool on) = 0;                // Tmr_StrLoop
  virtual QString SelectedDeviceText() const = 0;             // Cmb_Dev's selected entry

  // Hooks for the headless modes; the window keeps the defaults.
  // Asked when the last track of a song has ended, before the end-of-song
  // rules apply: false ends playback once this song's last buffer has played.
  virtual bool GoOnAfterSong() { return true; }
  // Playback has ended: a buffer came back while nothing is to follow, or an
  // entry could not play and none follows it.
  virtual void PlaybackIdle() {}
  // The playlist has played to its end (repeat off), and playback has
  // stopped there as after Stop; PlaybackIdle follows.
  virtual void PlaylistPlayed() {}
  // Each entry is told here as it starts loading (one read from a pipe may
  // take a while), then its PlayMidi's result, also on a song change.
  virtual void SongLoading(const QString& path) { (void)path; }
  virtual void PlayResult(const QString& path, PlayCode code) { (void)path, (void)code; }
  // The output device went away while playing: the stream sends nothing
  // more and asks for no more buffers, so playback is to be stopped.
  virtual void DeviceLost() {}
  // Playback has ended as after Stop, for a reason of the player's own.
  virtual void ShowReason(const QString& text) {
    std::fprintf(stderr, "tavik: %s\n", qPrintable(text));
  }
};

}  // namespace Mdl_Midi
