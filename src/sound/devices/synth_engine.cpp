#include "sound/devices/synth_engine.h"

#include <dlfcn.h>
#include <fluidsynth.h>
#include <glib.h>
#include <sys/stat.h>

#ifdef _OPENMP
#include <omp.h>
#endif

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

#include "sound/devices/synth_search.h"
#include "sound/stream/midi_defs.h"

namespace midi::devices {
namespace {

std::mutex logMutex;
std::string lastError;  // guarded by logMutex

// FluidSynth's errors are kept for our own messages; its warnings (a missing
// preset, a driver it falls back from) would only clutter the console.
void KeepError(int, const char* message, void*) {
  std::lock_guard lock(logMutex);
  lastError = message ? message : "";
}

// FluidSynth reads soundfonts through libinstpatch, which logs to GLib's
// default domain: a file it cannot read gives a CRITICAL line of its
// internals before FluidSynth's own error, which our message carries. Those
// lines are left out while this thread reads a soundfont, and only then.
thread_local bool readingSoundfont = false;

void QuietWhileReading(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
  if (!readingSoundfont) g_log_default_handler(domain, level, message, nullptr);
}

class ReadingSoundfont {
 public:
  ReadingSoundfont() { readingSoundfont = true; }
  ~ReadingSoundfont() { readingSoundfont = false; }
  ReadingSoundfont(const ReadingSoundfont&) = delete;
  ReadingSoundfont& operator=(const ReadingSoundfont&) = delete;
};

void RouteFluidLog() {
  static std::once_flag once;
  std::call_once(once, [] {
    fluid_set_log_function(FLUID_PANIC, KeepError, nullptr);
    fluid_set_log_function(FLUID_ERR, KeepError, nullptr);
    fluid_set_log_function(FLUID_WARN, nullptr, nullptr);
    fluid_set_log_function(FLUID_INFO, nullptr, nullptr);
    fluid_set_log_function(FLUID_DBG, nullptr, nullptr);
    // A message made fatal still goes to GLib's own handler before the abort.
    g_log_set_handler(nullptr, static_cast<GLogLevelFlags>(G_LOG_LEVEL_MASK & ~G_LOG_LEVEL_ERROR),
                      QuietWhileReading, nullptr);
  });
}

// FluidSynth loads a soundfont's samples in OpenMP tasks, by default on a
// team of a thread for every core. Past four threads the team's making and
// spinning slow the load of a soundfont of many small samples, and the JACK
// client opening beside it, more than they speed that of a large one.
class LoadTeam {
 public:
#ifdef _OPENMP
  LoadTeam() : before_(omp_get_max_threads()) { omp_set_num_threads(std::min(before_, 4)); }
  ~LoadTeam() { omp_set_num_threads(before_); }

 private:
  int before_;
#endif
};

bool LoadSoundfont(fluid_synth_t* synth, const std::string& path, std::string& why) {
  TakeFluidError();
  const ReadingSoundfont reading;
  const LoadTeam team;
  if (fluid_synth_sfload(synth, path.c_str(), 1) != FLUID_FAILED) return true;
  why = TakeFluidError();
  return false;
}

// A dense song asks for more voices than a core renders in time. The
// default polyphony is what the audio callback renders in time on the densest songs
// with room to spare (twice as many cost a black-MIDI song three times the
// late callbacks); past it the synthesizer steals the voices that matter
// least: first those already released and the quiet ones, never the notes
// just started, which would drop the newest chord for the ones before it.
// Percussion keeps its voices.
void SetVoiceStealing(fluid_settings_t* settings, int polyphony) {
  fluid_settings_setint(settings, "synth.polyphony", polyphony);
  fluid_settings_setnum(settings, "synth.overflow.released", -4000);
  fluid_settings_setnum(settings, "synth.overflow.sustained", -1000);
  fluid_settings_setnum(settings, "synth.overflow.volume", 1000);
  fluid_settings_setnum(settings, "synth.overflow.age", 1000);
  fluid_settings_setnum(settings, "synth.overflow.percussion", 4000);
}

// FluidSynth reads a soundfont's samples in an OpenMP parallel region of as
// many threads as the machine has cores. On a busy machine those threads
// spin while they wait for a core, and a small soundfont then loads four
// times slower than on one thread: the OpenMP runtime FluidSynth uses (when
// it has one) is let take only the cores that are free. The setting is the
// calling thread's own.
void LoadOnFreeCores() {
  using SetDynamic = void (*)(int);
  if (auto set = reinterpret_cast<SetDynamic>(dlsym(RTLD_DEFAULT, "omp_set_dynamic"))) set(1);
}

}  // namespace

std::string TakeFluidError() {
  std::lock_guard lock(logMutex);
  std::string e;
  e.swap(lastError);
  return e;
}

bool NamesNonRegularFile(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
}

bool IsSoundfont(const std::string& path) {
  RouteFluidLog();
  const ReadingSoundfont reading;
  return !NamesNonRegularFile(path) && fluid_is_soundfont(path.c_str()) != 0;
}

SynthEngine::SynthEngine(const SynthOptions& options, double rate)
    : settings_(new_fluid_settings()),
      soundfont_(options.soundfont),
      setting_(options.soundfont),
      minVelocity_(options.minVelocity) {
  RouteFluidLog();
  fluid_settings_setint(settings_, "synth.threadsafe-api", 0);
  if (rate > 0) fluid_settings_setnum(settings_, "synth.sample-rate", rate);
  SetVoiceStealing(settings_, options.polyphony);
}

SynthEngine::~SynthEngine() {
  // The soundfont goes with synth_, before the loader it was read through.
  if (synth_) delete_fluid_synth(synth_);
  if (loader_) delete_fluid_synth(loader_);
  delete_fluid_settings(settings_);
}

bool SynthEngine::load(std::string& error) {
  const std::vector<std::string> candidates = SoundfontCandidates(soundfont_, error);
  if (candidates.empty()) return false;
  fluid_synth_t* fresh = new_fluid_synth(settings_);
  if (!fresh) {
    error = "cannot create the synthesizer: " + TakeFluidError();
    return false;
  }
  LoadOnFreeCores();
  std::string passedOver;
  const std::string loaded = LoadFirstSoundfont(
      candidates,
      [fresh](const std::string& path, std::string& why) { return LoadSoundfont(fresh, path, why); },
      passedOver, error);
  if (loaded.empty()) {
    delete_fluid_synth(fresh);
    return false;
  }
  if (!passedOver.empty())
    std::fprintf(stderr, "SynthEngine::load: playing with %s; these did not load: %s\n",
                 loaded.c_str(), passedOver.c_str());
  soundfont_ = loaded;
  // Only now is the one before let go: its samples, cached, were shared.
  if (synth_) delete_fluid_synth(synth_);
  synth_ = fresh;
  return true;
}

bool SynthEngine::reload(const std::string& setting, std::string& error) {
  const std::string before = soundfont_;
  soundfont_ = setting;
  if (!load(error)) {
    soundfont_ = before;
    return false;
  }
  setting_ = setting;
  for (int ch = 0; ch < 16; ++ch) forgetSkipped(ch);
  return true;
}

// FluidSynth fixes a synthesizer's rate when it is built (changing it later
// does nothing in its newer releases), and a load takes tens of
// milliseconds, a large soundfont hundreds: the soundfont moves instead. It
// has played no note, so no voice refers to it.
bool SynthEngine::setSampleRate(double rate, std::string& error) {
  const double before = sampleRate();
  if (rate == before) return true;
  fluid_settings_setnum(settings_, "synth.sample-rate", rate);
  fluid_synth_t* fresh = new_fluid_synth(settings_);
  if (!fresh) {
    fluid_settings_setnum(settings_, "synth.sample-rate", before);
    error = "cannot create the synthesizer at " + std::to_string(std::lround(rate)) + " Hz: " + TakeFluidError();
    return false;
  }
  if (fluid_sfont_t* soundfont = fluid_synth_get_sfont(synth_, 0)) {
    fluid_synth_remove_sfont(synth_, soundfont);
    fluid_synth_add_sfont(fresh, soundfont);
  }
  if (loader_) {
    delete_fluid_synth(synth_);
  } else {
    loader_ = synth_;
  }
  synth_ = fresh;
  return true;
}

void SynthEngine::apply(const uint8_t* bytes, size_t size) {
  if (size == 1 && bytes[0] == kSystemReset) {
    fluid_synth_system_reset(synth_);
    for (int ch = 0; ch < 16; ++ch) forgetSkipped(ch);
    return;
  }
  size_t i = 0;
  uint8_t status = 0;
  while (i < size) {
    if (bytes[i] == 0xF0) {
      size_t end = i + 1;
      while (end < size && bytes[end] != 0xF7) ++end;
      fluid_synth_sysex(synth_, reinterpret_cast<const char*>(bytes + i + 1),
                        static_cast<int>(end - i - 1), nullptr, nullptr, nullptr, 0);
      i = end + 1;
      continue;
    }
    if (bytes[i] & 0x80) status = bytes[i++];
    if (status < 0x80 || status >= 0xF0) return;  // nothing a synthesizer plays
    const int n = midi::ChannelDataBytes(status);
    if (i + static_cast<size_t>(n) > size) return;
    const int ch = status & 0x0F;
    const int a = bytes[i] & 0x7F;
    const int b = n > 1 ? bytes[i + 1] & 0x7F : 0;
    i += static_cast<size_t>(n);
    switch (status & 0xF0) {
      case 0x80: noteOff(ch, a); break;
      case 0x90:
        if (b == 0) {
          noteOff(ch, a);
        } else if (b < minVelocity_) {
          if (skipped_[ch][a] < 255) ++skipped_[ch][a];
        } else {
          fluid_synth_noteon(synth_, ch, a, b);
        }
        break;
      case 0xA0: fluid_synth_key_pressure(synth_, ch, a, b); break;
      case 0xB0:
        if (a == 120 || a == 123) forgetSkipped(ch);  // all sound off, all notes off
        fluid_synth_cc(synth_, ch, a, b);
        break;
      case 0xC0: fluid_synth_program_change(synth_, ch, a); break;
      case 0xD0: fluid_synth_channel_pressure(synth_, ch, a); break;
      case 0xE0: fluid_synth_pitch_bend(synth_, ch, a | (b << 7)); break;
    }
  }
}

// The note-off of a skipped note-on is skipped with it; the most recent
// note-on of a key is the one a note-off ends.
void SynthEngine::noteOff(int channel, int key) {
  uint8_t& skipped = skipped_[channel][key];
  if (skipped > 0) {
    --skipped;
  } else {
    fluid_synth_noteoff(synth_, channel, key);
  }
}

void SynthEngine::forgetSkipped(int channel) { skipped_[channel].fill(0); }

void SynthEngine::allSoundsOff() { fluid_synth_all_sounds_off(synth_, -1); }

void SynthEngine::process(int frames, float* left, float* right) {
  float* out[2] = {left, right};
  float* fx[4] = {left, right, left, right};
  fluid_synth_process(synth_, frames, 4, fx, 2, out);
}

void SynthEngine::writeInterleaved(int frames, float* lr) {
  fluid_synth_write_float(synth_, frames, lr, 0, 2, lr, 1, 2);
}

int SynthEngine::activeVoices() const { return fluid_synth_get_active_voice_count(synth_); }

double SynthEngine::sampleRate() const {
  double rate = 44100.0;
  fluid_settings_getnum(settings_, "synth.sample-rate", &rate);
  return rate;
}

}  // namespace midi::devices
