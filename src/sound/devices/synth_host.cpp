#include "sound/devices/synth_host.h"

#include "sound/devices/synth_volume.h"

#include <fluidsynth.h>

#include <chrono>
#include <cmath>
#include <future>
#include <mutex>
#include <thread>

#include "sound/devices/jack_audio.h"
#include "sound/devices/port_devices.h"
#include "sound/devices/synth_search.h"

namespace midi::devices {
namespace {

constexpr const char* kJackClient = "Tavik";
// Room for what the lookahead holds of the densest songs (about 130 000
// messages a second for 120 ms, at 24 bytes each), several times over: a
// full ring holds up the scheduler and then drops messages.
constexpr size_t kRingBytes = 1 << 21;
// No callback for this long: the audio output has stopped.
constexpr int64_t kStallNs = 1'000'000'000;
constexpr int kFullWaitMs = 20;
// How long a stop waits for its messages to be taken.
constexpr auto kSettleWait = std::chrono::milliseconds(500);
// How long a new synthesizer waits for the callback to take it: as long as
// the callback may stay away before the output counts as stopped.
constexpr auto kSwapWait = std::chrono::milliseconds(1000);
// How far apart an audio clock and the monotonic clock may run: 100 ppm,
// twice what a sound card's crystal is allowed.
constexpr double kClockDrift = 1e-4;

bool IsNoteOn(const TimedMessage& m) {
  return m.size == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
}

int64_t NearestBlock(int64_t frame) {
  const int64_t half = kSynthBlock / 2;
  return (frame + half) / kSynthBlock * kSynthBlock;
}

std::vector<std::string> AvailableDrivers(fluid_settings_t* settings) {
  std::vector<std::string> names;
  fluid_settings_foreach_option(settings, "audio.driver", &names,
                                [](void* data, const char*, const char* option) {
                                  static_cast<std::vector<std::string>*>(data)->emplace_back(option);
                                });
  return names;
}

struct Made {
  std::shared_ptr<SynthHost> host;
  std::string error;
};

// The one synthesizer of the run, or the making of it.
struct RunSynth {
  std::mutex mutex;
  SynthOptions options;        // guarded by mutex
  std::shared_future<Made> made;  // guarded by mutex
  // A soundfont loaded ahead for the next stream, with the options it was
  // loaded for; guarded by mutex.
  std::unique_ptr<SynthEngine> prepared;
  SynthOptions preparedFor;
};

RunSynth& Run() {
  static RunSynth run;
  return run;
}

// Options that need another audio output or another kind of synthesizer;
// a soundfont of its own is loaded into the one there is.
bool SameOutput(const SynthOptions& a, const SynthOptions& b) {
  return a.audioDriver == b.audioDriver && a.polyphony == b.polyphony &&
         a.minVelocity == b.minVelocity;
}

// The host made, once it is made; null while it is on its way or failed.
std::shared_ptr<SynthHost> MadeHost(const RunSynth& run) {
  if (!run.made.valid() || run.made.wait_for(std::chrono::seconds(0)) != std::future_status::ready)
    return nullptr;
  return run.made.get().host;
}

std::unique_ptr<SynthEngine> LoadedEngine(const SynthOptions& options, double rate,
                                          std::string& error) {
  auto engine = std::make_unique<SynthEngine>(options, rate);
  if (!engine->load(error)) return nullptr;
  return engine;
}

std::unique_ptr<SynthEngine> TakePrepared(const SynthOptions& options) {
  RunSynth& run = Run();
  std::lock_guard lock(run.mutex);
  if (!run.prepared || run.preparedFor != options) return nullptr;
  return std::move(run.prepared);
}

}  // namespace

int64_t SynthHost::Now() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

void SynthHost::Preload(const SynthOptions& options) {
  RunSynth& run = Run();
  std::lock_guard lock(run.mutex);
  if (run.made.valid() && SameOutput(run.options, options)) return;
  run.options = options;
  QuietJack();  // here: it sets the environment, which no thread may do later
  run.made = std::async(std::launch::async, [options] {
               Made m;
               m.host = Make(options, m.error);
               return m;
             }).share();
}

std::shared_ptr<SynthHost> SynthHost::Acquire(const SynthOptions& options, std::string& error) {
  RunSynth& run = Run();
  std::lock_guard lock(run.mutex);
  if (run.made.valid() && SameOutput(run.options, options)) {
    const Made m = run.made.get();
    if (m.host && !m.host->stalled(Now())) return m.host;
    // A preload's failure is told once; the stream after tries again.
    if (!m.host) {
      run.made = {};
      error = m.error;
      return nullptr;
    }
  }
  // The one before goes first, so that its audio client's name is free.
  run.made = {};
  run.options = options;
  Made m;
  m.host = Make(options, m.error);
  if (!m.host) {
    error = m.error;
    return nullptr;
  }
  std::promise<Made> ready;
  ready.set_value(m);
  run.made = ready.get_future().share();
  return m.host;
}

std::future<std::string> SynthHost::Prepare(const std::string& path) {
  RunSynth& run = Run();
  SynthOptions options;
  double rate = 0;
  {
    std::lock_guard lock(run.mutex);
    options = run.options;
    if (const auto host = MadeHost(run)) rate = host->rate_;
  }
  options.soundfont = path;
  return std::async(std::launch::async, [options, rate] {
    std::string error;
    std::unique_ptr<SynthEngine> engine = LoadedEngine(options, rate, error);
    if (!engine) return error;
    RunSynth& slot = Run();
    std::lock_guard lock(slot.mutex);
    slot.prepared = std::move(engine);
    slot.preparedFor = options;
    return std::string();
  });
}

std::string SynthHost::InUse() {
  RunSynth& run = Run();
  std::lock_guard lock(run.mutex);
  const auto host = MadeHost(run);
  return host ? host->engine_->soundfont() : std::string();
}

void SynthHost::Shutdown() {
  RunSynth& run = Run();
  std::lock_guard lock(run.mutex);
  run.made = {};
}

std::shared_ptr<SynthHost> SynthHost::Make(const SynthOptions& options, std::string& error) {
  std::shared_ptr<SynthHost> host(new SynthHost(options));
  if (!host->start(error)) return nullptr;
  return host;
}

SynthHost::SynthHost(const SynthOptions& options)
    : options_(options),
      engine_(std::make_unique<SynthEngine>(options)),
      driverSettings_(new_fluid_settings()),
      ring_(kRingBytes),
      playing_(engine_.get()) {}

SynthHost::~SynthHost() {
  // Before the members its callback uses: from here on the callback has ended.
  jack_.reset();
  if (audio_) delete_fluid_audio_driver(audio_);
  delete_fluid_settings(driverSettings_);
}

// The output opens (telling the JACK server's rate) while the soundfont
// loads: each takes tens of milliseconds, a large soundfont hundreds.
// FluidSynth's drivers have settings of their own, so that none touches the
// synthesizer while it loads.
bool SynthHost::start(std::string& error) {
  // A missing soundfont is told before any output opens.
  if (SoundfontCandidates(options_.soundfont, error).empty()) return false;
  if (!options_.soundfont.empty() && !IsSoundfont(options_.soundfont)) {
    error = options_.soundfont + " is no soundfont (the setting [Synth] Soundfont names the one to use)";
    return false;
  }
  QuietJack();
  const std::vector<std::string> available = AvailableDrivers(driverSettings_);
  const std::vector<std::string> candidates = options_.audioDriver.empty()
                                                  ? DriverCandidates(available)
                                                  : std::vector<std::string>{options_.audioDriver};
  std::string driverError;
  auto opened = std::async(std::launch::async, [&] {
    return OpenFirstDriver(
        candidates, [this](const std::string& name, std::string& why) { return openDriver(name, why); },
        driverError);
  });
  const bool loaded = engine_->load(error);
  driver_ = opened.get();
  if (driver_.empty()) {
    error = driverError;
    if (options_.audioDriver.empty()) NoteDriversLacking(available, error);
    return false;
  }
  if (!loaded) return false;
  // JACK runs at the server's rate, which the synthesizer then follows, or
  // it would play out of tune and out of time.
  if (jack_ && !engine_->setSampleRate(jack_->sampleRate(), error)) return false;
  rate_ = engine_->sampleRate();
  lastCallback_.store(Now(), std::memory_order_release);
  ready_.store(true, std::memory_order_release);
  return true;
}

bool SynthHost::openDriver(const std::string& name, std::string& error) {
  if (name == "jack") {
    jack_ = JackAudio::Open(kJackClient, &SynthHost::RenderJack, this, error);
    return jack_ != nullptr;
  }
  fluid_settings_setstr(driverSettings_, "audio.driver", name.c_str());
  TakeFluidError();
  audio_ = new_fluid_audio_driver2(driverSettings_, &SynthHost::Render, this);
  if (!audio_) error = TakeFluidError();
  return audio_ != nullptr;
}

bool SynthHost::useSoundfont(const std::string& setting, bool kept, std::string& error) {
  if (setting == engine_->setting()) return true;
  std::unique_ptr<SynthEngine> fresh;
  if (spare_ && spare_->setting() == setting) fresh = std::move(spare_);
  if (!kept) spare_.reset();
  if (!fresh) fresh = loadEngine(setting, error);
  if (!fresh || !swapIn(fresh, error)) return false;
  // fresh now holds the one played before, which no callback touches any more.
  if (kept) {
    fresh->apply(&kSystemReset, 1);
    spare_ = std::move(fresh);
  }
  return true;
}

// One loaded ahead when there is one for this setting, moved to the output's
// rate (which moves its samples, not reading them again).
std::unique_ptr<SynthEngine> SynthHost::loadEngine(const std::string& setting, std::string& error) {
  SynthOptions options = options_;
  options.soundfont = setting;
  std::unique_ptr<SynthEngine> prepared = TakePrepared(options);
  if (prepared && prepared->setSampleRate(rate_, error)) return prepared;
  return LoadedEngine(options, rate_, error);
}

// The callback takes fresh at the start of its next period; fresh gets the
// one it played until then. Either the callback or the time-out takes the
// offer back, never both.
bool SynthHost::swapIn(std::unique_ptr<SynthEngine>& fresh, std::string& error) {
  SynthEngine* offer = fresh.get();
  offered_.store(offer, std::memory_order_release);
  const auto until = std::chrono::steady_clock::now() + kSwapWait;
  while (offered_.load(std::memory_order_acquire) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  if (offered_.compare_exchange_strong(offer, nullptr, std::memory_order_acq_rel)) {
    error = "the audio output (" + driver_ + ") has stopped playing";
    return false;
  }
  std::swap(engine_, fresh);
  return true;
}

bool SynthHost::stalled(int64_t now) const {
  return now - lastCallback_.load(std::memory_order_acquire) >= kStallNs;
}

// A full ring means the callback is behind; wait for it a little, then drop
// the message rather than hold the scheduler.
void SynthHost::queue(int64_t monoNs, const uint8_t* bytes, size_t size) {
  for (int tries = 0; !ring_.push(monoNs, bytes, size); ++tries) {
    if (tries == kFullWaitMs) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

std::string SynthHost::stopCause() const {
  if (jack_ && jack_->serverGone()) return "the JACK server has gone";
  return TakeFluidError();
}

void SynthHost::flush() { flushing_.store(true, std::memory_order_release); }

void SynthHost::settle() {
  const auto until = std::chrono::steady_clock::now() + kSettleWait;
  while (!ring_.empty() && !stalled(Now()) && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  flushing_.store(false, std::memory_order_release);
}

int SynthHost::Render(void* data, int len, int, float**, int nout, float** out) {
  if (nout >= 2) static_cast<SynthHost*>(data)->play(len, out[0], out[1]);
  return FLUID_OK;
}

void SynthHost::RenderJack(void* data, int len, float* left, float* right) {
  static_cast<SynthHost*>(data)->play(len, left, right);
}

void SynthHost::play(int len, float* left, float* right) {
  if (!ready_.load(std::memory_order_acquire)) return;
  lastCallback_.store(Now(), std::memory_order_release);
  SynthEngine* next = offered_.load(std::memory_order_acquire);
  if (next && offered_.compare_exchange_strong(next, nullptr, std::memory_order_acq_rel)) playing_ = next;
  renderPeriod(len, left, right);
  ApplySynthVolume(left, right, len);
}

// Renders one period in segments, each ending at the block boundary nearest
// to the next message's place, so that a message sounds within half a block
// of its time whatever the driver's period.
void SynthHost::renderPeriod(int len, float* left, float* right) {
  trackClock(Now());
  const int64_t first = framesDone_;
  const int64_t end = first + len;
  const bool flushing = flushing_.load(std::memory_order_acquire);
  int64_t pos = first;
  TimedMessage m;
  while (ring_.front(m)) {
    if (!flushing) {
      const int64_t at = std::max(pos, NearestBlock(frameAt(m.time)));
      if (at >= end) break;
      renderSegment(pos - first, at - pos, left, right);
      pos = at;
    }
    if (!flushing || !IsNoteOn(m)) playing_->apply(m.bytes, m.size);
    ring_.pop();
  }
  renderSegment(pos - first, end - pos, left, right);
  framesDone_ = end;
}

void SynthHost::renderSegment(int64_t offset, int64_t frames, float* left, float* right) {
  if (frames > 0) playing_->process(static_cast<int>(frames), left + offset, right + offset);
}

// Where frame 0 lies on the monotonic clock: the callback for frame F runs at
// origin + F / rate or later, never earlier (a driver wakes late, not early),
// so the earliest reading is the truest. The two clocks drift apart a little;
// the estimate may creep later by that much per callback.
void SynthHost::trackClock(int64_t now) {
  const double reading = static_cast<double>(now) - static_cast<double>(framesDone_) * 1e9 / rate_;
  const double creep = static_cast<double>(framesDone_ - framesBefore_) * 1e9 / rate_ * kClockDrift;
  origin_ = framesDone_ == 0 ? reading : std::min(reading, origin_ + creep);
  framesBefore_ = framesDone_;
}

int64_t SynthHost::frameAt(int64_t monoNs) const {
  return static_cast<int64_t>(std::llround((static_cast<double>(monoNs) - origin_) * rate_ / 1e9));
}

}  // namespace midi::devices
