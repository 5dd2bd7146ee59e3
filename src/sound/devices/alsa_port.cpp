// An ALSA sequencer port through RtMidi: each message goes out when the
// scheduler hands it over, at its due time. One sequencer client ("Tavik")
// with one port serves the run: made when a stream first plays to an ALSA
// port, and connected to each stream's target as it opens, so that seeks,
// song changes and Stop/Play make no new client.
//
// Threads: open()/close() on the engine's thread, under the run client's
// mutex; send() on the scheduler's, with the client to itself while its
// stream is open.
#include <unistd.h>

#include <mutex>

#include <RtMidi.h>

#include "sound/devices/port_devices.h"

namespace midi::devices {
namespace {

constexpr const char* kSequencerDevice = "/dev/snd/seq";
constexpr const char* kClientName = "Tavik";

bool SequencerPresent() { return access(kSequencerDevice, R_OK | W_OK) == 0; }

// RtMidi reports through a callback once one is set; before that (in its
// constructor) it throws.
void KeepText(RtMidiError::Type, const std::string& text, void* data) {
  if (data) *static_cast<std::string*>(data) = text;
}

std::unique_ptr<RtMidiOut> NewClient(std::string& error) {
  try {
    auto out = std::make_unique<RtMidiOut>(RtMidi::LINUX_ALSA, kClientName);
    out->setErrorCallback(KeepText, &error);
    return out;
  } catch (const RtMidiError& e) {
    error = e.getMessage();
    return nullptr;
  }
}

struct RunClient {
  std::mutex mutex;
  std::unique_ptr<RtMidiOut> out;  // guarded by mutex
  std::string lastError;           // written by RtMidi's error callback, under mutex
  bool inUse = false;              // a stream plays into it
};

RunClient& Run() {
  static RunClient run;
  return run;
}

class AlsaPort final : public OutputDevice {
 public:
  explicit AlsaPort(std::string name) : name_(std::move(name)) {}
  ~AlsaPort() override { close(); }

  bool open(std::string& error) override {
    if (!SequencerPresent()) {
      error = "the ALSA sequencer is not available";
      return false;
    }
    RunClient& run = Run();
    std::lock_guard lock(run.mutex);
    if (run.inUse) {
      error = "the ALSA output is playing another stream";
      return false;
    }
    if (!run.out) run.out = NewClient(run.lastError);
    if (!run.out) {
      error = "cannot open the ALSA sequencer: " + run.lastError;
      return false;
    }
    // Connected afresh each time: a target that went and came back has a
    // new connection to make, under the number it has now.
    run.out->closePort();
    const unsigned count = run.out->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (run.out->getPortName(i) != name_) continue;
      run.lastError.clear();
      run.out->openPort(i, kClientName);
      if (run.out->isPortOpen()) {
        run.inUse = true;
        out_ = run.out.get();
        return true;
      }
      break;
    }
    error = "cannot open the MIDI port " + name_ +
            (run.lastError.empty() ? std::string(": it is gone") : ": " + run.lastError);
    return false;
  }

  void send(StreamNanos, const uint8_t* bytes, size_t size) override {
    out_->sendMessage(bytes, size);
  }

  void close() override {
    if (!out_) return;
    RunClient& run = Run();
    std::lock_guard lock(run.mutex);
    run.inUse = false;
    out_ = nullptr;
  }

 private:
  std::string name_;
  RtMidiOut* out_ = nullptr;  // borrowed from the run's client while open
};

}  // namespace

// A client of its own for the look: the run's may be sending on the
// scheduler's thread meanwhile.
std::vector<std::string> AlsaPortNames() {
  std::vector<std::string> names;
  if (!SequencerPresent()) return names;
  std::string error;
  auto out = NewClient(error);
  if (!out) return names;
  const unsigned count = out->getPortCount();
  for (unsigned i = 0; i < count; ++i) names.push_back(out->getPortName(i));
  return names;
}

std::unique_ptr<OutputDevice> MakeAlsaPort(const std::string& name) {
  return std::make_unique<AlsaPort>(name);
}

}  // namespace midi::devices
