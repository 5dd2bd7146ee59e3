// What a seek's walk through a pass of a song gathers on its way, and the
// places it keeps, so that a later seek beyond one of them starts there
// instead of at the pass's start.
#pragma once

#include <QByteArray>
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/channel_chase.h"
#include "engine/song_time.h"
#include "engine/track_merge.h"

namespace Mdl_Midi {

struct WalkState {
  WalkState(int32_t division, int32_t tempo) : tempos(division, tempo) {}

  ChannelChase chase;
  TempoMap tempos;
  int64_t merged = 0;  // ticks of the pass up to the last merge
  int64_t at = 0;      // the tick of the event to be read
  bool tempoMet = false;
  // The texts the pass has added to ScrollText by label and bytes, as they came.
  std::vector<std::pair<const char*, QByteArray>> texts;
};

// A place a walk passed: its own state and the builder's there.
struct WalkPoint {
  double micros = 0;  // the song time of walk.at
  WalkState walk;
  std::vector<int32_t> trackPos;
  std::vector<int32_t> trackWait;
  std::vector<uint8_t> trackStatus;
  int32_t curTrack = 0;
  int32_t sentTicks = 0;
  int32_t tempo = 0;
  TrackMerge merge;
  QByteArray songText;
  QByteArray copyrightText;
};

}  // namespace Mdl_Midi
