// Which notes a stream has left sounding, so that a stop can release them.
//
// Threads: owned by one stream and used under that stream's mutex (on its
// scheduler thread while sending, on the engine's thread inside a stop).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace midi {

class NoteTracker {
 public:
  // Notes one channel message as it goes out.
  void track(const uint8_t* message, size_t size);

  // Note-ons on channel and key not yet matched by a note-off.
  uint8_t sounding(size_t channel, size_t key) const { return sounding_[channel][key]; }

  // Calls send(bytes, 3) with a note-off (8n kk 00) for every note-on not yet
  // matched by a note-off, then a sustain-off (Bn 40 00) on every channel
  // whose pedal is down or that still had notes sounding: a pedal pressed by a
  // message we do not read (inside a long message) would otherwise hold them.
  // Afterwards nothing is sounding.
  template <typename Send>
  void release(Send&& send);

 private:
  static constexpr uint8_t kSustain = 64;  // the sustain pedal's controller
  static constexpr size_t kChannels = 16;
  static constexpr size_t kKeys = 128;

  std::array<std::array<uint8_t, kKeys>, kChannels> sounding_{};  // unmatched note-ons
  std::array<bool, kChannels> pedalDown_{};
};

template <typename Send>
void NoteTracker::release(Send&& send) {
  std::array<bool, kChannels> hadNotes{};
  for (size_t channel = 0; channel < kChannels; ++channel) {
    for (size_t key = 0; key < kKeys; ++key) {
      const uint8_t off[3] = {static_cast<uint8_t>(0x80 | channel), static_cast<uint8_t>(key), 0};
      for (; sounding_[channel][key] != 0; --sounding_[channel][key]) {
        send(off, sizeof off);
        hadNotes[channel] = true;
      }
    }
  }
  for (size_t channel = 0; channel < kChannels; ++channel) {
    if (!pedalDown_[channel] && !hadNotes[channel]) continue;
    const uint8_t pedalOff[3] = {static_cast<uint8_t>(0xB0 | channel), kSustain, 0};
    send(pedalOff, sizeof pedalOff);
    pedalDown_[channel] = false;
  }
}

}  // namespace midi
