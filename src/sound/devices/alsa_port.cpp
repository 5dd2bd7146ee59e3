// An ALSA sequencer port through RtMidi: each message goes out when the
// scheduler hands it over, at its due time.
//
// Threads: open()/close() on the engine's thread, send() on the scheduler's.
#include <unistd.h>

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

class AlsaPort final : public OutputDevice {
 public:
  explicit AlsaPort(std::string name) : name_(std::move(name)) {}

  bool open(std::string& error) override {
    if (!SequencerPresent()) {
      error = "the ALSA sequencer is not available";
      return false;
    }
    out_ = NewClient(lastError_);
    if (!out_) {
      error = "cannot open the ALSA sequencer: " + lastError_;
      return false;
    }
    const unsigned count = out_->getPortCount();
    for (unsigned i = 0; i < count; ++i) {
      if (out_->getPortName(i) != name_) continue;
      lastError_.clear();
      out_->openPort(i, kClientName);
      if (out_->isPortOpen()) return true;
      break;
    }
    error = "cannot open the MIDI port " + name_ +
            (lastError_.empty() ? std::string(": it is gone") : ": " + lastError_);
    out_.reset();
    return false;
  }

  void send(StreamNanos, const uint8_t* bytes, size_t size) override {
    out_->sendMessage(bytes, size);
  }

  void close() override { out_.reset(); }

 private:
  std::string name_;
  std::string lastError_;  // written by RtMidi's error callback
  std::unique_ptr<RtMidiOut> out_;
};

}  // namespace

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
