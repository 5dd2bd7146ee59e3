// Plays a track through the real stream service on the real clock, straight
// into one device of the current device table, with no engine.
#pragma once

#include <cstdint>
#include <vector>

#include "click_track.h"
#include "sound/stream/midi_stream.h"

namespace devtest {

class StreamFeed {
 public:
  StreamFeed();  // real clock; notifications dropped (nothing here waits for them)
  ~StreamFeed();
  // midiStreamOpen's result for the device id.
  midi::MMRESULT open(uint32_t deviceId);
  // Hands the whole track over in one buffer and starts the clock.
  void play(const std::vector<TrackEvent>& track) {
    queue(track);
    start();
  }
  void queue(const std::vector<TrackEvent>& track);
  void start();
  void close();

 private:
  midi::HMIDISTRM handle_ = 0;
  midi::MIDIHDR header_;
  std::vector<uint8_t> buffer_;
};

}  // namespace devtest
