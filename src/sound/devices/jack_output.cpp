// Threads: see jack_output.h. The run's output is guarded by a mutex of its
// own, taken on the engine's thread only.
#include "sound/devices/jack_output.h"

#include <jack/jack.h>
#include <jack/midiport.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include "sound/devices/port_devices.h"

namespace midi::devices {
namespace {

constexpr const char* kClientName = "tavik";
// No process callback for this long: the server has stopped taking messages
// (a loaded machine has been seen to hold a cycle back for more than a second).
constexpr int64_t kStallNs = 5'000'000'000;
// A JACK period is a few milliseconds; a finer look only costs time.
constexpr auto kRoomPoll = std::chrono::microseconds(500);

void Quiet(const char*) {}

bool IsNoteOn(const TimedMessage& m) {
  return m.size == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] != 0;
}

jack_client_t* OpenClient(jack_status_t& status) {
  QuietJack();
  return jack_client_open(kClientName, JackNoStartServer, &status);
}

struct RunOutput {
  std::mutex mutex;
  std::shared_ptr<JackOutput> output;  // guarded by mutex
};

RunOutput& Run() {
  static RunOutput run;
  return run;
}

// A client to ask the server with: the run's, or one of its own for the call.
class AnyClient {
 public:
  AnyClient() : run_(JackOutput::Current()) {
    if (run_) return;
    jack_status_t status{};
    own_ = OpenClient(status);
  }
  ~AnyClient() {
    if (own_) jack_client_close(own_);
  }
  jack_client_t* get() const { return run_ ? run_->client() : own_; }

 private:
  std::shared_ptr<JackOutput> run_;
  jack_client_t* own_ = nullptr;
};

}  // namespace

std::shared_ptr<JackOutput> JackOutput::Acquire(std::string& error) {
  RunOutput& run = Run();
  std::lock_guard lock(run.mutex);
  if (run.output && !run.output->serverGone()) return run.output;
  // Its server has gone; a stream still on it lets it go when it closes.
  run.output.reset();
  std::shared_ptr<JackOutput> made(new JackOutput);
  if (!made->start(error)) return nullptr;
  run.output = made;
  return made;
}

// One whose server has gone is let go here too: libjack is not to open a
// client to a new server while one to the old is open.
std::shared_ptr<JackOutput> JackOutput::Current() {
  RunOutput& run = Run();
  std::lock_guard lock(run.mutex);
  if (run.output && run.output->serverGone()) run.output.reset();
  return run.output;
}

JackOutput::~JackOutput() {
  if (client_) jack_client_close(client_);  // deactivates: the callbacks have ended
}

bool JackOutput::start(std::string& error) {
  jack_status_t status{};
  client_ = OpenClient(status);
  if (!client_) {
    error = "no JACK server is running";
    return false;
  }
  periodNs_ = jack_get_buffer_size(client_) * 1e9 / jack_get_sample_rate(client_);
  port_ = jack_port_register(client_, "midi_out", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
  jack_on_shutdown(client_, &JackOutput::ServerGone, this);
  if (!port_ || jack_set_process_callback(client_, &JackOutput::Process, this) != 0 ||
      jack_set_port_registration_callback(client_, &JackOutput::PortRegistered, this) != 0 ||
      jack_activate(client_) != 0) {
    error = "cannot set up a JACK MIDI output";
    return false;
  }
  lastCycle_.store(Now(), std::memory_order_release);  // it runs from here on
  return true;
}

int64_t JackOutput::Now() { return static_cast<int64_t>(jack_get_time()) * 1000; }

bool JackOutput::claim() { return !claimed_.exchange(true, std::memory_order_acq_rel); }
void JackOutput::release() { claimed_.store(false, std::memory_order_release); }

bool JackOutput::connect(const std::string& target, std::string& error) {
  const char* ours = jack_port_name(port_);
  if (!connected_.empty() && connected_ != target) {
    jack_disconnect(client_, ours, connected_.c_str());
    connected_.clear();
  }
  if (!exists(target) ||
      (!jack_port_connected_to(port_, target.c_str()) &&
       jack_connect(client_, ours, target.c_str()) != 0)) {
    error = "cannot connect to the JACK port " + target;
    return false;
  }
  connected_ = target;
  return true;
}

bool JackOutput::exists(const std::string& port) const {
  return jack_port_by_name(client_, port.c_str()) != nullptr;
}

bool JackOutput::serverGone() const { return gone_.load(std::memory_order_acquire); }

bool JackOutput::stalled() const {
  return Now() - lastCycle_.load(std::memory_order_acquire) > kStallNs;
}

bool JackOutput::queue(int64_t jackNs, const uint8_t* bytes, size_t size) {
  if (!ring_.fits(size)) {
    oversized_.fetch_add(1, std::memory_order_relaxed);
    return true;
  }
  while (!ring_.push(jackNs, bytes, size)) {
    if (serverGone() || stalled()) return false;
    std::this_thread::sleep_for(kRoomPoll);
  }
  return true;
}

void JackOutput::flush() { flushing_.store(true, std::memory_order_release); }

void JackOutput::settle() {
  while (!ring_.empty() && !serverGone() && !stalled()) std::this_thread::sleep_for(kRoomPoll);
  flushing_.store(false, std::memory_order_release);
}

int JackOutput::Process(jack_nframes_t nframes, void* data) {
  static_cast<JackOutput*>(data)->drain(nframes);
  return 0;
}

void JackOutput::ServerGone(void* data) {
  static_cast<JackOutput*>(data)->gone_.store(true, std::memory_order_release);
}

void JackOutput::PortRegistered(jack_port_id_t, int, void* data) {
  static_cast<JackOutput*>(data)->portChanges_.fetch_add(1, std::memory_order_acq_rel);
}

// Each message due in this cycle goes out at the frame of its time; one that
// is late goes at the first frame still free, and what does not fit waits for
// the next cycle. Times are in nanoseconds on JACK's clock.
void JackOutput::drain(jack_nframes_t nframes) {
  void* buf = jack_port_get_buffer(port_, nframes);
  jack_midi_clear_buffer(buf);
  jack_nframes_t frames;
  jack_time_t start, next;
  float periodUs;
  const bool timed = jack_get_cycle_times(client_, &frames, &start, &next, &periodUs) == 0;
  const double startNs = static_cast<double>(start) * 1000.0;
  const double nsPerFrame = static_cast<double>(next - start) * 1000.0 / nframes;
  const bool flushing = flushing_.load(std::memory_order_acquire);
  jack_nframes_t last = 0;
  bool wrote = false;
  TimedMessage m;
  while (timed && ring_.front(m)) {
    const double at = flushing ? 0.0 : (static_cast<double>(m.time) - startNs) / nsPerFrame;
    if (at >= nframes) break;
    if (flushing && IsNoteOn(m)) {
      ring_.pop();
      continue;
    }
    jack_nframes_t frame = at <= 0 ? 0 : static_cast<jack_nframes_t>(at + 0.5);
    if (frame >= nframes) frame = nframes - 1;
    if (frame < last) frame = last;
    if (jack_midi_event_write(buf, frame, m.bytes, m.size) != 0) {
      if (wrote) break;  // the period's buffer is full: the rest waits for the next
      oversized_.fetch_add(1, std::memory_order_relaxed);  // would never fit in one
    } else {
      wrote = true;
      last = frame;
    }
    ring_.pop();
  }
  lastCycle_.store(Now(), std::memory_order_release);
}

// libjack's own messages ("cannot connect to server socket") would greet
// every start on a machine without a server. Once only: the environment is
// not to change while another thread opens a client.
void QuietJack() {
  static std::once_flag once;
  std::call_once(once, [] {
    jack_set_error_function(Quiet);
    jack_set_info_function(Quiet);
    // Not replaced when set: the program sets it before the thread that may
    // come here runs, and no thread may change the environment under others.
    setenv("JACK_NO_START_SERVER", "1", 0);
  });
}

std::vector<std::string> JackMidiInputs() {
  std::vector<std::string> names;
  const AnyClient client;
  if (!client.get()) return names;
  const std::string own = std::string(jack_get_client_name(client.get())) + ":";
  if (const char** ports =
          jack_get_ports(client.get(), nullptr, JACK_DEFAULT_MIDI_TYPE, JackPortIsInput)) {
    for (const char** p = ports; *p; ++p)
      if (std::strncmp(*p, own.c_str(), own.size()) != 0) names.emplace_back(*p);
    jack_free(ports);
  }
  return names;
}

}  // namespace midi::devices
