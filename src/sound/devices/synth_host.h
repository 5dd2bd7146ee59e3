// The run's real-time synthesizer: one FluidSynth instance with its soundfont
// and audio driver, made once and fed by whichever stream is open on it.
//
// Threads: Acquire(), Preload(), Shutdown() and useSoundfont() on the
// engine's thread (the making itself, and PrepareSoundfont's load, may run
// on a thread of their own); the feeding calls on the open stream's side (its
// scheduler thread, or the engine's inside a stop), one thread at a time; the
// audio callback on the driver's thread, which takes messages only through a
// MessageRing and a new synthesizer only through offered_ (no locks, no
// allocation).
#pragma once

#include <atomic>
#include <cstdint>
#include <future>
#include <memory>
#include <string>

#include "sound/devices/message_ring.h"
#include "sound/devices/synth_engine.h"
#include "sound/devices/system_devices.h"

typedef struct _fluid_audio_driver_t fluid_audio_driver_t;

namespace midi::devices {

class JackAudio;

class SynthHost {
 public:
  // The run's synthesizer for these options, made now or waited for if a
  // preload is making it; null with error set when it cannot be made (the
  // next call tries again). One whose output has stopped is made again. One
  // made with another soundfont is taken as it is: useSoundfont() changes it.
  static std::shared_ptr<SynthHost> Acquire(const SynthOptions& options, std::string& error);
  // Starts making it on a thread of its own, unless it is made or on its way.
  static void Preload(const SynthOptions& options);
  // See Synth::PrepareSoundfont and Synth::SoundfontInUse.
  static std::future<std::string> Prepare(const std::string& path);
  static std::string InUse();
  // Lets it go: it ends once the last stream on it has closed.
  static void Shutdown();

  ~SynthHost();
  SynthHost(const SynthHost&) = delete;
  SynthHost& operator=(const SynthHost&) = delete;

  // Where the audio output stands on the monotonic clock, in nanoseconds.
  static int64_t Now();

  // Queues a message to take effect at a monotonic time; dropped when the
  // callback is too far behind to take it within a short wait.
  void queue(int64_t monoNs, const uint8_t* bytes, size_t size);
  // From now until settle(), what is queued takes effect at once, except
  // notes not yet started, which never start: a stop ends the sound now.
  void flush();
  // Waits (briefly) for the callback to take what is queued; ends a flush.
  void settle();

  // True once the callback has not run for a second: the output has gone.
  bool stalled(int64_t now) const;
  const std::string& driverName() const { return driver_; }
  // Why the output has stopped, as far as it is known.
  std::string stopCause() const;

  // From the next message queued on, the synthesizer plays the soundfont
  // setting names: at once when it plays it already, else loaded (or taken
  // from a prepared one) and swapped in between two audio periods; kept
  // keeps the one it played before for a later call to take back. False, with
  // error set, when it does not load: the one before plays on.
  bool useSoundfont(const std::string& setting, bool kept, std::string& error);

 private:
  explicit SynthHost(const SynthOptions& options);
  static std::shared_ptr<SynthHost> Make(const SynthOptions& options, std::string& error);
  bool start(std::string& error);
  bool openDriver(const std::string& name, std::string& error);

  static int Render(void* data, int len, int, float**, int nout, float** out);
  static void RenderJack(void* data, int len, float* left, float* right);
  void play(int len, float* left, float* right);
  void renderPeriod(int len, float* left, float* right);
  void renderSegment(int64_t offset, int64_t frames, float* left, float* right);
  void trackClock(int64_t now);
  int64_t frameAt(int64_t monoNs) const;
  std::unique_ptr<SynthEngine> loadEngine(const std::string& setting, std::string& error);
  bool swapIn(std::unique_ptr<SynthEngine>& fresh, std::string& error);

  SynthOptions options_;
  // The synthesizer the callback plays; replaced only through offered_.
  std::unique_ptr<SynthEngine> engine_;
  std::unique_ptr<SynthEngine> spare_;  // the one played before, kept for a song's own
  std::atomic<SynthEngine*> offered_{nullptr};  // for the callback to take (swapIn)
  fluid_settings_t* driverSettings_;       // owned
  fluid_audio_driver_t* audio_ = nullptr;  // owned: the output unless on JACK
  std::unique_ptr<JackAudio> jack_;        // the output on JACK
  std::string driver_;                     // the driver that opened
  MessageRing ring_;
  std::atomic<bool> ready_{false};
  std::atomic<bool> flushing_{false};
  std::atomic<int64_t> lastCallback_{0};  // monotonic time of the callback's last run
  double rate_ = 44100.0;
  // The callback's own.
  SynthEngine* playing_;  // borrowed from engine_ (or offered_, before engine_ has it)
  int64_t framesDone_ = 0;
  int64_t framesBefore_ = 0;  // framesDone_ at the callback before
  double origin_ = 0.0;
};

}  // namespace midi::devices
