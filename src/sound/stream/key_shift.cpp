// Threads: used under its stream's mutex, on whichever thread holds it.
#include "sound/stream/key_shift.h"

namespace midi {

void KeyShift::set(int semitones, const NoteTracker& sent) {
  if (shift_ == 0 && kept_ == 0 && semitones != 0) {
    for (size_t channel = 0; channel < kChannels; ++channel) {
      if (channel == kDrums) continue;
      for (size_t key = 0; key < kKeys; ++key) {
        const uint8_t sounding = sent.sounding(channel, key);
        if (sounding == 0) continue;
        keys_[channel][key] = {{0}, {sounding}, 1};
        kept_ += sounding;
      }
    }
  }
  shift_ = semitones;
}

void KeyShift::clear() {
  keys_ = {};
  kept_ = 0;
}

bool KeyShift::applyMoving(uint8_t* message, size_t size) {
  // A data byte with its top bit set makes it no channel message (see NoteTracker).
  if (size != 3 || ((message[1] | message[2]) & 0x80) != 0) return true;
  const uint8_t kind = message[0] & 0xF0;
  const size_t channel = message[0] & 0x0F;
  if (channel == kDrums || kind > 0xA0) return true;
  Held& held = keys_[channel][message[1]];
  int shift = 0;
  if (kind == 0x90 && message[2] != 0) {
    shift = noteOn(held);
  } else if (kind == 0xA0) {
    shift = pressure(held);
  } else {
    shift = noteOff(held);
  }
  const int key = message[1] + shift;
  if (key < 0 || key >= static_cast<int>(kKeys)) return false;
  message[1] = static_cast<uint8_t>(key);
  return true;
}

int KeyShift::noteOn(Held& held) {
  if (held.runs > 0 && (held.shift[held.runs - 1] == shift_ || held.runs == Held::kRuns)) {
    uint16_t& count = held.count[held.runs - 1];
    if (count != UINT16_MAX) {
      ++count;
      ++kept_;
    }
    return held.shift[held.runs - 1];
  }
  held.shift[held.runs] = static_cast<int8_t>(shift_);
  held.count[held.runs] = 1;
  ++held.runs;
  ++kept_;
  return shift_;
}

// A note-off with no note-on kept (one whose note-on came before a stop or
// a seek, or none at all) goes where a note-on would go now.
int KeyShift::noteOff(Held& held) {
  if (held.runs == 0) return shift_;
  const int shift = held.shift[0];
  --kept_;
  if (--held.count[0] == 0) {
    for (size_t i = 1; i < held.runs; ++i) {
      held.shift[i - 1] = held.shift[i];
      held.count[i - 1] = held.count[i];
    }
    --held.runs;
  }
  return shift;
}

// The key's last note struck is the one its pressure presses.
int KeyShift::pressure(const Held& held) const {
  return held.runs == 0 ? shift_ : held.shift[held.runs - 1];
}

}  // namespace midi
