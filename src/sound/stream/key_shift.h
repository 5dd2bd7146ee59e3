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

namespace midi {

class KeyShift {
 public:
  void set(int semitones) { shift_ = semitones; }
  int semitones() const { return shift_; }

  // Rewrites a channel message about to be sent, in place; false when it is
  // not to be sent at all.
  bool apply(uint8_t* message, size_t size);

  // Nothing sounds any more (a stop or a pause released every note): the
  // shifts kept for the notes on are forgotten.
  void clear() { keys_ = {}; }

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

  int NoteOn(Held& held);
  int NoteOff(Held& held);
  int Pressure(const Held& held) const;

  int shift_ = 0;
  std::array<std::array<Held, kKeys>, kChannels> keys_{};
};

}  // namespace midi
