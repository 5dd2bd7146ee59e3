// Transposes the notes a stream sends, by a number of semitones that may
// change while notes sound: each note-off goes to the key its note-on went
// to, and a note that would leave 0..127 is sent neither on nor off. Key
// pressure follows its note. Channel 10 (index 9) holds drums, not pitches,
// and passes as it stands.
//
// Threads: owned by one stream and used under that stream's mutex, as its
// NoteTracker is.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "sound/stream/note_tracker.h"

namespace midi {

class KeyShift {
 public:
  // sent: what the stream has left sounding, for the notes struck while
  // nothing was moved, whose shifts were not kept.
  void set(int semitones, const NoteTracker& sent);
  int semitones() const { return shift_; }

  // Rewrites a channel message about to be sent, in place; false when it is
  // not to be sent at all. While nothing is moved nor kept, it only looks,
  // so that a stream never transposed costs no more than that.
  bool apply(uint8_t* message, size_t size) {
    return (shift_ == 0 && kept_ == 0) || applyMoving(message, size);
  }

  // Nothing sounds any more (a stop or a pause released every note): the
  // shifts kept for the notes on are forgotten.
  void clear();

 private:
  static constexpr size_t kChannels = 16;
  static constexpr size_t kKeys = 128;
  static constexpr size_t kDrums = 9;
  // The shifts of one key's unmatched note-ons, oldest first, as runs of
  // notes struck at the same shift; a note-off ends the oldest. The shift
  // changes seldom while a key is held, so a few runs are enough: once
  // they are all in use, a key struck again keeps the newest run's shift.
  struct Held {
    static constexpr size_t kRuns = 4;
    std::array<int8_t, kRuns> shift{};
    std::array<uint16_t, kRuns> count{};
    uint8_t runs = 0;
  };

  bool applyMoving(uint8_t* message, size_t size);
  int noteOn(Held& held);
  int noteOff(Held& held);
  int pressure(const Held& held) const;

  int shift_ = 0;
  size_t kept_ = 0;  // note-ons whose shift is kept
  std::array<std::array<Held, kKeys>, kChannels> keys_{};
};

}  // namespace midi
