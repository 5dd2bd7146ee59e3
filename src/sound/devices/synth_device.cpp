#include "sound/devices/synth_device.h"

#include <cstdio>

#include "sound/devices/stream_start.h"
#include "sound/devices/synth_choice.h"
#include "sound/devices/synth_host.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/stream_clock.h"

namespace midi::devices {
namespace {

// How early messages are handed over: more than any audio period a driver
// is likely to run at (JACK at 4096 frames is 93 ms), since the period is
// only known once the driver runs, after the stream has asked.
constexpr StreamNanos kLookahead = 120'000'000;

// One stream's use of the run's synthesizer.
class SynthDevice final : public OutputDevice, public ClockedDevice {
 public:
  explicit SynthDevice(const SynthOptions& options) : options_(options) {}
  ~SynthDevice() override { close(); }

  bool open(std::string& error) override {
    if (!clock_) {
      error = "the synthesizer needs its stream's clock";
      return false;
    }
    SynthOptions options = options_;
    options.soundfont = ChosenSoundfont(options_);
    host_ = SynthHost::Acquire(options, error);
    if (!host_) return false;
    const auto use = [this](const std::string& setting, bool kept, std::string& why) {
      return host_->useSoundfont(setting, kept, why);
    };
    if (!UseSoundfontForStream(options_, use, "SynthDevice::open", error)) {
      host_.reset();
      return false;
    }
    // The song sounds as it would on a synthesizer just loaded.
    host_->queue(SynthHost::Now(), &kSystemReset, 1);
    return true;
  }

  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    const int64_t now = SynthHost::Now();
    if (stalled(now)) return;
    start_.observe(now, clock_->now());
    host_->queue(start_.get() + due, bytes, size);
  }

  // All sounds off on every channel, in one message of running status, and
  // at once with what the stop sent before it.
  void silence(StreamNanos now) override {
    uint8_t off[16 * 3];
    for (int ch = 0; ch < 16; ++ch) {
      off[ch * 3] = static_cast<uint8_t>(0xB0 | ch);
      off[ch * 3 + 1] = 120;
      off[ch * 3 + 2] = 0;
    }
    host_->flush();
    send(now, off, sizeof off);
  }

  void close() override {
    if (host_) host_->settle();
    host_.reset();
  }

  StreamNanos lookahead() const override { return kLookahead; }
  bool failed() const override { return stalled_; }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  // The driver has stopped calling back (its server went away, say): said
  // once, and from then on messages are dropped at once.
  bool stalled(int64_t now) {
    if (stalled_) return true;
    if (!host_->stalled(now)) return false;
    const std::string why = host_->stopCause();
    std::fprintf(stderr, "SynthDevice::send: the audio output (%s) has stopped playing%s%s\n",
                 host_->driverName().c_str(), why.empty() ? "" : ": ", why.c_str());
    stalled_ = true;
    return true;
  }

  SynthOptions options_;
  std::shared_ptr<SynthHost> host_;     // shared with the run while open
  const StreamClock* clock_ = nullptr;  // borrowed from the stream while open
  StreamStart start_;
  bool stalled_ = false;
};

}  // namespace

std::unique_ptr<OutputDevice> MakeSynthDevice(const SynthOptions& options) {
  return std::make_unique<SynthDevice>(options);
}

}  // namespace midi::devices

namespace midi::Synth {

void Preload(const SynthOptions& options) { devices::SynthHost::Preload(options); }

void PreloadFor(int position, const SynthOptions& options) {
  const auto count = static_cast<int>(midiOutGetNumDevs());
  if (position < 0 || position > count) return;
  // Position 0, the mapper, plays through the synthesizer whenever it is listed.
  MIDIOUTCAPSA caps;
  const uint32_t id = static_cast<uint32_t>(position > 0 ? position - 1 : count - 1);
  if (midiOutGetDevCapsA(id, &caps, kOutCapsSize) != MMSYSERR_NOERROR) return;
  if (std::string(caps.szPname) == kSynthName) Preload(options);
}

void Shutdown() { devices::SynthHost::Shutdown(); }

}  // namespace midi::Synth
