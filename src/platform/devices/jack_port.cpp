// A MIDI input of another JACK client, fed by a JACK client of our own that
// places each message at its own frame within the period.
//
// Threads: open()/close() on the engine's thread; send() on the scheduler's,
// one period ahead of the due time; the process callback on JACK's thread,
// which only drains the ring (no locks, no allocation, no logging).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/devices/message_ring.h"
#include "platform/devices/port_devices.h"
#include "platform/midi/stream_clock.h"

namespace midi::devices {
namespace {

constexpr const char* kClientName = "tavik";
constexpr size_t kRingBytes = 1 << 18;

// libjack's own messages ("cannot connect to server socket") would greet
// every start on a machine without a server; our messages name the cause.
void Quiet(const char*) {}

jack_client_t* OpenClient(jack_status_t& status) {
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return jack_client_open(kClientName, JackNoStartServer, &status);
}

class JackPort final : public OutputDevice, public ClockedDevice {
 public:
  explicit JackPort(std::string target) : target_(std::move(target)), ring_(kRingBytes) {}
  ~JackPort() override { close(); }

  bool open(std::string& error) override {
    if (!clock_) {
      error = "the JACK output needs its stream's clock";
      return false;
    }
    jack_status_t status{};
    client_ = OpenClient(status);
    if (!client_) {
      error = "no JACK server is running";
      return false;
    }
    port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    if (!port_ || jack_set_process_callback(client_, &JackPort::Process, this) != 0 ||
        jack_activate(client_) != 0) {
      error = "cannot set up a JACK MIDI output";
      close();
      return false;
    }
    if (jack_connect(client_, jack_port_name(port_), target_.c_str()) != 0) {
      error = "cannot connect to the JACK port " + target_;
      close();
      return false;
    }
    const double rate = jack_get_sample_rate(client_);
    lookahead_ = static_cast<StreamNanos>(jack_get_buffer_size(client_) * 1e9 / rate);
    return true;
  }

  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    // The stream's time 0 on JACK's clock, from one reading of each.
    const int64_t start = static_cast<int64_t>(jack_get_time()) * 1000 - clock_->now();
    if (!ring_.push(start + due, bytes, size) && !dropReported_) {
      std::fprintf(stderr, "JackPort::send: the JACK server is not taking messages; some lost\n");
      dropReported_ = true;
    }
  }

  void close() override {
    if (client_) jack_client_close(client_);  // deactivates: the callback has ended
    client_ = nullptr;
    port_ = nullptr;
  }

  StreamNanos lookahead() const override { return lookahead_; }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  static int Process(jack_nframes_t nframes, void* data) {
    static_cast<JackPort*>(data)->drain(nframes);
    return 0;
  }

  // Each message due in this cycle goes out at the frame of its time; one
  // that is late goes at the first frame still free. Times are in
  // nanoseconds on JACK's clock.
  void drain(jack_nframes_t nframes) {
    void* buf = jack_port_get_buffer(port_, nframes);
    jack_midi_clear_buffer(buf);
    jack_nframes_t frames;
    jack_time_t start, next;
    float periodUs;
    if (jack_get_cycle_times(client_, &frames, &start, &next, &periodUs) != 0) return;
    const double startNs = static_cast<double>(start) * 1000.0;
    const double nsPerFrame = static_cast<double>(next - start) * 1000.0 / nframes;
    jack_nframes_t last = 0;
    TimedMessage m;
    while (ring_.front(m)) {
      const double at = (static_cast<double>(m.time) - startNs) / nsPerFrame;
      if (at >= nframes) break;
      jack_nframes_t frame = at <= 0 ? 0 : static_cast<jack_nframes_t>(at + 0.5);
      if (frame >= nframes) frame = nframes - 1;
      if (frame < last) frame = last;
      if (jack_midi_event_write(buf, frame, m.bytes, m.size) != 0) break;  // full: next cycle
      last = frame;
      ring_.pop();
    }
  }

  std::string target_;
  jack_client_t* client_ = nullptr;  // owned
  jack_port_t* port_ = nullptr;      // owned by client_
  MessageRing ring_;
  const StreamClock* clock_ = nullptr;  // borrowed from the stream while open
  StreamNanos lookahead_ = 0;
  bool dropReported_ = false;
};

}  // namespace

std::vector<std::string> JackMidiInputs() {
  std::vector<std::string> names;
  jack_status_t status{};
  jack_client_t* client = OpenClient(status);
  if (!client) return names;
  const std::string own = std::string(jack_get_client_name(client)) + ":";
  if (const char** ports = jack_get_ports(client, nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** p = ports; *p; ++p)
      if (std::strncmp(*p, own.c_str(), own.size()) != 0) names.emplace_back(*p);
    jack_free(ports);
  }
  jack_client_close(client);
  return names;
}

std::unique_ptr<OutputDevice> MakeJackPort(const std::string& portName) {
  return std::make_unique<JackPort>(portName);
}

}  // namespace midi::devices
