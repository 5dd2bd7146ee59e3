/*
 * Turns a single play/pause request into the one call that fits the player's current status.
 */
#include "window/desktop/media_control.h"

void PlayPause(MediaControl& control) {
  switch (control.PlaybackStatus()) {
    case MediaControl::Status::Playing: control.Pause(); break;
    case MediaControl::Status::Paused: control.Resume(); break;
    case MediaControl::Status::Stopped: control.Play(); break;
  }
}
