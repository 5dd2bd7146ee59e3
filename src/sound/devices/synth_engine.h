// One FluidSynth instance: its settings, its synthesizer with the soundfont
// loaded, and the translation of MIDI messages into synthesizer calls.
//
// Threads: once load() has returned, apply() and the render calls belong to
// one thread at a time (the audio callback or the render loop); the
// synthesizer is built without its own locking for that reason.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

#include "sound/devices/system_devices.h"

typedef struct _fluid_hashtable_t fluid_settings_t;
typedef struct _fluid_synth_t fluid_synth_t;

namespace midi::devices {

// FluidSynth renders in blocks of this many frames; an event takes effect at
// a block boundary.
constexpr int64_t kSynthBlock = 64;

// MIDI's System Reset: all sound off, and every channel's program and
// controllers as they were when the soundfont was loaded.
constexpr uint8_t kSystemReset = 0xFF;

class SynthEngine {
 public:
  // rate: the sample rate it is built at (0: FluidSynth's default).
  explicit SynthEngine(const SynthOptions& options, double rate = 0);
  ~SynthEngine();
  SynthEngine(const SynthEngine&) = delete;
  SynthEngine& operator=(const SynthEngine&) = delete;

  fluid_settings_t* settings() { return settings_; }

  // Builds the synthesizer at the settings' sample rate and loads the
  // soundfont (the one set, else the first found); false with error set when
  // none is found or it does not load.
  bool load(std::string& error);
  // load() of another setting; on failure the one before stays, setting too.
  bool reload(const std::string& setting, std::string& error);

  // After load() and before the first note: from now on the synthesizer
  // runs at this rate. It is built anew at the rate and takes over the
  // soundfont loaded, which is not read again. False with error set when it
  // cannot be built (the one before stays).
  bool setSampleRate(double rate, std::string& error);

  // One message as the stream service hands it over: a channel message, a
  // system exclusive message (F0 ... F7), several channel messages in a row,
  // or a System Reset.
  void apply(const uint8_t* bytes, size_t size);
  void allSoundsOff();

  // Adds frames of audio to out (left, right), effects mixed in.
  void process(int frames, float* left, float* right);
  // Writes frames of interleaved stereo.
  void writeInterleaved(int frames, float* lr);

  int activeVoices() const;
  double sampleRate() const;
  // The file loaded, and the setting it was found by ("" for the usual ones).
  const std::string& soundfont() const { return soundfont_; }
  const std::string& setting() const { return setting_; }

 private:
  void noteOff(int channel, int key);
  void forgetSkipped(int channel);

  fluid_settings_t* settings_;  // owned
  fluid_synth_t* synth_ = nullptr;  // owned
  // The synthesizer that loaded the soundfont, when another has taken it
  // over: the soundfont keeps a pointer to its loader. Owned.
  fluid_synth_t* loader_ = nullptr;
  std::string soundfont_;
  std::string setting_;
  const int minVelocity_;
  // Note-ons skipped for their velocity, by channel and key, whose note-offs
  // are skipped too.
  std::array<std::array<uint8_t, 128>, 16> skipped_{};
};

// True when path names something that exists and is not a regular file: a
// FIFO or a device, which would block a read or never end it. Such a path is
// refused as a soundfont and never opened.
bool NamesNonRegularFile(const std::string& path);

// True when path names a regular file FluidSynth can read as a soundfont.
bool IsSoundfont(const std::string& path);

// The last error FluidSynth reported, with what it said before (for
// messages naming the cause of a failure).
std::string TakeFluidError();

}  // namespace midi::devices
