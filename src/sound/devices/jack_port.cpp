// A MIDI input of another JACK client, fed by a JACK client of our own that
// places each message at its own frame within the period.
//
// Threads: open()/close() on the engine's thread; send() on the scheduler's,
// a little over two periods ahead of the due time; the process callback on JACK's thread,
// which only drains the ring (no locks, no allocation, no logging).
#include <jack/jack.h>
#include <jack/midiport.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sound/devices/message_ring.h"
#include "sound/devices/port_devices.h"
#include "sound/devices/stream_start.h"
#include "sound/stream/stream_clock.h"

namespace midi::devices {
namespace {

constexpr const char* kClientName = "tavik";
constexpr size_t kRingBytes = 1 << 18;
// Messages are handed over two periods and some more ahead: a cycle can run
// a few milliseconds before the time JACK gives it, and on a busy machine the
// scheduler has been seen to wake up to 30 ms late. Placement is by time
// either way; only a stop or a tempo change waits for what is handed over.
constexpr int kLookaheadPeriods = 2;
constexpr StreamNanos kWakeSlack = 40'000'000;
// How long close() waits for the last messages (a stop's note-offs) to go out.
constexpr auto kFlushWait = std::chrono::milliseconds(500);

void Quiet(const char*) {}

bool IsNoteOn(const TimedMessage& m) {
  return m.size == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
}

jack_client_t* OpenClient(jack_status_t& status) {
  QuietJack();
  return jack_client_open(kClientName, JackNoStartServer, &status);
}

class JackPort final : public OutputDevice, public ClockedDevice {
 public:
  // The client is made here, so that the period (and with it the lookahead)
  // is known before the stream opens the device.
  explicit JackPort(std::string target) : target_(std::move(target)), ring_(kRingBytes) {
    jack_status_t status{};
    client_ = OpenClient(status);
    if (!client_) return;
    const double period = jack_get_buffer_size(client_) * 1e9 / jack_get_sample_rate(client_);
    lookahead_ = static_cast<StreamNanos>(kLookaheadPeriods * period) + kWakeSlack;
  }
  ~JackPort() override { close(); }

  bool open(std::string& error) override {
    if (!clock_) {
      error = "the JACK output needs its stream's clock";
      return false;
    }
    if (!client_) {
      error = "no JACK server is running";
      return false;
    }
    port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
    jack_on_shutdown(client_, &JackPort::ServerGone, this);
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
    active_ = true;
    return true;
  }

  bool failed() const override { return goneReported_; }

  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    if (gone_.load(std::memory_order_acquire)) {
      if (!goneReported_)
        std::fprintf(stderr, "JackPort::send: the JACK server has gone; %s gets nothing more\n",
                     target_.c_str());
      goneReported_ = true;
      return;
    }
    const int64_t now = static_cast<int64_t>(jack_get_time()) * 1000;
    start_.observe(now, clock_->now());
    if (!ring_.push(start_.get() + due, bytes, size) && !dropReported_) {
      std::fprintf(stderr, "JackPort::send: the JACK server is not taking messages; some lost\n");
      dropReported_ = true;
    }
  }

  // What is still queued (a stop's note-offs and sustain off among it) goes
  // out at once before the client goes, so nothing is left sounding; notes
  // that were handed over ahead of their time are not started any more.
  void close() override {
    if (active_ && !gone_.load(std::memory_order_acquire)) {
      flushing_.store(true, std::memory_order_release);
      const auto until = std::chrono::steady_clock::now() + kFlushWait;
      while (!ring_.empty() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (client_) jack_client_close(client_);  // deactivates: the callback has ended
    client_ = nullptr;
    port_ = nullptr;
    active_ = false;
  }

  StreamNanos lookahead() const override { return lookahead_; }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  static int Process(jack_nframes_t nframes, void* data) {
    static_cast<JackPort*>(data)->drain(nframes);
    return 0;
  }
  static void ServerGone(void* data) {
    static_cast<JackPort*>(data)->gone_.store(true, std::memory_order_release);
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
    const bool flushing = flushing_.load(std::memory_order_acquire);
    TimedMessage m;
    while (ring_.front(m)) {
      const double at = flushing ? 0.0 : (static_cast<double>(m.time) - startNs) / nsPerFrame;
      if (at >= nframes) break;
      if (flushing && IsNoteOn(m)) {
        ring_.pop();
        continue;
      }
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
  StreamStart start_;
  StreamNanos lookahead_ = 0;
  bool active_ = false;
  std::atomic<bool> flushing_{false};
  std::atomic<bool> gone_{false};  // set by JACK when the server shuts down
  bool dropReported_ = false;
  bool goneReported_ = false;
};

}  // namespace

// libjack's own messages ("cannot connect to server socket") would greet
// every start on a machine without a server. Once only: the environment is
// not to change while another thread opens a client.
void QuietJack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    setenv("JACK_NO_START_SERVER", "1", 1);
  });
}

double JackSampleRate() {
  jack_status_t status{};
  jack_client_t* client = OpenClient(status);
  if (!client) return 0;
  const double rate = jack_get_sample_rate(client);
  jack_client_close(client);
  return rate;
}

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
