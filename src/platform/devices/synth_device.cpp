#include "platform/devices/synth_device.h"

#include <fluidsynth.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <thread>

#include "platform/devices/message_ring.h"
#include "platform/devices/port_devices.h"
#include "platform/devices/stream_start.h"
#include "platform/midi/stream_clock.h"
#include "platform/devices/synth_engine.h"
#include "platform/devices/synth_volume.h"

namespace midi::devices {
namespace {

int64_t MonoNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// How early messages are handed over: more than any audio period a driver
// is likely to run at (JACK at 4096 frames is 93 ms), since the period is
// only known once the driver runs, after the stream has asked.
constexpr StreamNanos kLookahead = 120'000'000;
constexpr size_t kRingBytes = 1 << 18;
// No callback for this long: the audio output has stopped.
constexpr int64_t kStallNs = 1'000'000'000;
constexpr int kFullWaitMs = 20;
// How far apart an audio clock and the monotonic clock may run: 100 ppm,
// twice what a sound card's crystal is allowed.
constexpr double kClockDrift = 1e-4;

class SynthDevice final : public OutputDevice, public ClockedDevice {
 public:
  explicit SynthDevice(const SynthOptions& options) : options_(options), ring_(kRingBytes) {}
  ~SynthDevice() override { close(); }

  bool open(std::string& error) override {
    if (!clock_) {
      error = "the synthesizer needs its stream's clock";
      return false;
    }
    QuietJack();
    engine_ = std::make_unique<SynthEngine>(options_);
    // FluidSynth's JACK driver runs at the server's rate without changing the
    // synthesizer's, which would then play out of tune and out of time.
    if (options_.audioDriver.empty() || options_.audioDriver == "jack") {
      const double jackRate = JackSampleRate();
      if (jackRate > 0) engine_->setSampleRate(jackRate);
    }
    TakeFluidError();
    driver_ = new_fluid_audio_driver2(engine_->settings(), &SynthDevice::Render, this);
    if (!driver_) {
      error = "cannot open the audio output (" + DriverName() + ")";
      const std::string why = TakeFluidError();
      if (!why.empty()) error += ": " + why;
      engine_.reset();
      return false;
    }
    // Until the synthesizer is built, the callback plays silence.
    if (!engine_->load(error)) {
      close();
      return false;
    }
    rate_ = engine_->sampleRate();
    lastCallback_.store(MonoNanos(), std::memory_order_release);
    ready_.store(true, std::memory_order_release);
    return true;
  }

  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    const int64_t now = MonoNanos();
    if (stalled(now)) return;
    start_.observe(now, clock_->now());
    queue(start_.get() + due, bytes, size);
  }

  // All sounds off on every channel, in one message of running status.
  void silence(StreamNanos now) override {
    uint8_t off[16 * 3];
    for (int ch = 0; ch < 16; ++ch) {
      off[ch * 3] = static_cast<uint8_t>(0xB0 | ch);
      off[ch * 3 + 1] = 120;
      off[ch * 3 + 2] = 0;
    }
    send(now, off, sizeof off);
  }

  void close() override {
    if (driver_) delete_fluid_audio_driver(driver_);
    driver_ = nullptr;
    ready_.store(false, std::memory_order_release);
    engine_.reset();
  }

  StreamNanos lookahead() const override { return kLookahead; }
  bool failed() const override { return stalled_; }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  std::string DriverName() const {
    if (!options_.audioDriver.empty()) return "driver " + options_.audioDriver;
    return "FluidSynth's choice of driver";
  }

  // The driver has stopped calling back (its server went away, say): said
  // once, and from then on messages are dropped at once.
  bool stalled(int64_t now) {
    if (stalled_) return true;
    if (now - lastCallback_.load(std::memory_order_acquire) < kStallNs) return false;
    std::string why = TakeFluidError();
    std::fprintf(stderr, "SynthDevice::send: the audio output (%s) has stopped playing%s%s\n",
                 DriverName().c_str(), why.empty() ? "" : ": ", why.c_str());
    stalled_ = true;
    return true;
  }

  // A full ring means the callback is behind; wait for it a little, then drop
  // the message rather than hold the scheduler.
  void queue(int64_t time, const uint8_t* bytes, size_t size) {
    for (int tries = 0; !ring_.push(time, bytes, size); ++tries) {
      if (tries == kFullWaitMs) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }

  static int Render(void* data, int len, int, float**, int nout, float** out) {
    auto* self = static_cast<SynthDevice*>(data);
    if (nout < 2 || !self->ready_.load(std::memory_order_acquire)) return FLUID_OK;
    self->lastCallback_.store(MonoNanos(), std::memory_order_release);
    self->renderPeriod(len, out[0], out[1]);
    ApplySynthVolume(out[0], out[1], len);
    return FLUID_OK;
  }

  // Renders one period in segments, each ending at the block boundary
  // nearest to the next message's place, so that a message sounds within
  // half a block of its time whatever the driver's period.
  void renderPeriod(int len, float* left, float* right) {
    trackClock(MonoNanos());
    const int64_t first = framesDone_;
    const int64_t end = first + len;
    int64_t pos = first;
    TimedMessage m;
    while (ring_.front(m)) {
      const int64_t at = std::max(pos, NearestBlock(frameAt(m.time)));
      if (at >= end) break;
      renderSegment(pos - first, at - pos, left, right);
      pos = at;
      engine_->apply(m.bytes, m.size);
      ring_.pop();
    }
    renderSegment(pos - first, end - pos, left, right);
    framesDone_ = end;
  }

  void renderSegment(int64_t offset, int64_t frames, float* left, float* right) {
    if (frames > 0) engine_->process(static_cast<int>(frames), left + offset, right + offset);
  }

  // Where frame 0 lies on the monotonic clock: the callback for frame F runs
  // at origin + F / rate or later, never earlier (a driver wakes late, not
  // early), so the earliest reading is the truest. The two clocks drift
  // apart a little; the estimate may creep later by that much per callback.
  void trackClock(int64_t now) {
    const double reading = static_cast<double>(now) - static_cast<double>(framesDone_) * 1e9 / rate_;
    const double creep = static_cast<double>(framesDone_ - framesBefore_) * 1e9 / rate_ * kClockDrift;
    origin_ = framesDone_ == 0 ? reading : std::min(reading, origin_ + creep);
    framesBefore_ = framesDone_;
  }

  int64_t frameAt(int64_t monoNs) const {
    return static_cast<int64_t>(std::llround((static_cast<double>(monoNs) - origin_) * rate_ / 1e9));
  }

  static int64_t NearestBlock(int64_t frame) {
    const int64_t half = kSynthBlock / 2;
    return (frame + half) / kSynthBlock * kSynthBlock;
  }

  SynthOptions options_;
  std::unique_ptr<SynthEngine> engine_;          // owned
  fluid_audio_driver_t* driver_ = nullptr;       // owned
  MessageRing ring_;
  const StreamClock* clock_ = nullptr;  // borrowed from the stream while open
  StreamStart start_;
  std::atomic<bool> ready_{false};
  double rate_ = 44100.0;
  std::atomic<int64_t> lastCallback_{0};  // monotonic time of the callback's last run
  bool stalled_ = false;
  // The callback's own.
  int64_t framesDone_ = 0;
  int64_t framesBefore_ = 0;  // framesDone_ at the callback before
  double origin_ = 0.0;
};

}  // namespace

std::unique_ptr<OutputDevice> MakeSynthDevice(const SynthOptions& options) {
  return std::make_unique<SynthDevice>(options);
}

}  // namespace midi::devices
