// The devices this system offers the stream service: the built-in synthesizer
// (FluidSynth), the ALSA sequencer's MIDI ports and the MIDI inputs of other
// JACK clients, and the synthesizer rendering into an audio file.
//
// Threads: everything here is called on the engine's thread, apart from the
// reading ReadSystemDeviceTable starts on a thread of its own.
#pragma once

#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "sound/stream/output_device.h"

namespace midi {

inline constexpr const char* kSynthName = "Tavik Synthesizer";
inline constexpr const char* kMapperName = "Tavik MIDI Mapper";  // plays through the synthesizer

inline constexpr int kDefaultPolyphony = 128;
inline constexpr int kMinPolyphony = 16;
inline constexpr int kMaxPolyphony = 4096;

struct SynthOptions {
  std::string soundfont;    // a soundfont's path; empty: the first of the usual ones found
  std::string audioDriver;  // a FluidSynth audio driver name; empty: the first that opens
  int polyphony = kDefaultPolyphony;  // voices at most, kMinPolyphony..kMaxPolyphony
  int minVelocity = 0;  // note-ons softer than this are not played, nor their note-offs
  bool operator==(const SynthOptions&) const = default;
};

// Position 0 (the mapper) plays through the synthesizer; then every MIDI port
// of the ALSA sequencer and every JACK MIDI input of another client, each only
// when its server runs; last the synthesizer. Without a soundfont it stays in
// the list, and opening it says what was searched.
DeviceTable SystemDeviceTable(const SynthOptions& synth);
// The synthesizer alone, with the mapper playing through it: for a start
// that plays on it, which has no need to ask the sound servers for their ports.
DeviceTable SynthDeviceTable(const SynthOptions& synth);
// The system's table, read on a thread of its own: the sound servers take tens
// of milliseconds to answer, and the caller goes on meanwhile.
std::future<DeviceTable> ReadSystemDeviceTable(const SynthOptions& synth);

// The real-time synthesizer is made once for the run, when first opened, and
// kept: its soundfont stays loaded and its audio client (on JACK "Tavik", with
// its connections) stays while the program runs. Streams opened on it each
// start from a System Reset.
namespace Synth {
// Starts making it in the background, so that the first stream finds it made
// or on its way. Later calls with the same options do nothing.
void Preload(const SynthOptions& options);
// The same, when the list entry at position (0: the mapper) plays through it.
void PreloadFor(int position, const SynthOptions& options);
// Ends it (its audio client goes); the next stream opened on it makes it
// again. The program's end does the same.
void Shutdown();

// Which soundfont the next streams play with, on the real-time synthesizer
// and in a render. The user's choice for the run, in place of the options'
// own ("" takes the options' own again).
void ChooseSoundfont(const std::string& path);
// A song's own soundfont, played instead of the chosen one until the next
// song's ("" when it has none). One that does not load gives way to the
// chosen one, said on standard error.
void UseSongSoundfont(const std::string& path);
// Loads path on a thread of its own, at the real-time synthesizer's rate,
// for the next stream to take without reading it again: the future gives ""
// once it has loaded, else why it does not. Nothing is chosen by it.
std::future<std::string> PrepareSoundfont(const std::string& path);
// The file the real-time synthesizer plays with now; "" while none is made.
std::string SoundfontInUse();
}  // namespace Synth

// A render's format follows the suffix of the file's name, in any case: .wav,
// .flac, .ogg or .oga (Vorbis), .opus (at 48 kHz), .mp3 (MPEG layer III). A
// name without one is a WAV. False for a name with any other suffix.
bool RenderSuffixKnown(const std::string& path);
// The suffixes a render takes, for a message: ".wav, .flac, ...".
std::string RenderSuffixList();

// The synthesizer on the virtual clock, writing what it plays into an audio
// file: one file for every stream opened on its table, each stream going on
// where the one before stopped.
class RenderSession {
 public:
  // Opens the file (its format by its name, see RenderSuffixKnown; a WAV for
  // a name with another suffix) and loads the soundfont. Null, with error
  // set, when either fails.
  static std::unique_ptr<RenderSession> start(const SynthOptions& synth, const std::string& path,
                                              std::string& error);
  virtual ~RenderSession() = default;

  // A table of one device (the mapper opens it too) rendering into this
  // session; the session must outlive the streams opened on it.
  virtual DeviceTable table() = 0;

  // Renders the release tail until the audio falls silent (at most 10 s) and
  // closes the file. False, with error set, when writing failed.
  virtual bool finish(std::string& error) = 0;
};

}  // namespace midi
