#include "jack_fixture.h"

#include <fcntl.h>
#include <jack/midiport.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

extern char** environ;

namespace devtest {
namespace {

void Quiet(const char*) {}

jack_client_t* Connect(const char* name) {
  jack_set_error_function(Quiet);
  jack_set_info_function(Quiet);
  jack_status_t status{};
  return jack_client_open(name, JackNoStartServer, &status);
}

}  // namespace

bool JackdInstalled() { return access("/usr/bin/jackd", X_OK) == 0; }

// JACK keeps its servers in a table of eight entries that a server killed
// outright never leaves; only a later server of the same name takes such an
// entry back. So the tests draw their names from a small pool, each held by a
// lock while in use, and a stale entry is never more than one of the pool's.
namespace {
constexpr int kJackNamePool = 6;
int heldNameLock = -1;  // the lock of the name in use; the server started under it inherits it
}  // namespace

std::string UseFreshJackName() {
  static int last = -1;
  if (heldNameLock >= 0) close(heldNameLock);
  heldNameLock = -1;
  const char* tmp = getenv("TMPDIR");
  const std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/tavik-jack-names";
  mkdir(folder.c_str(), 0777);
  for (int attempt = 0; attempt < 600; ++attempt) {
    for (int k = 1; k <= kJackNamePool; ++k) {
      const int n = (last + k) % kJackNamePool;
      const std::string lock = folder + "/" + std::to_string(n) + ".lock";
      const int fd = open(lock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
      if (fd < 0) continue;
      if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        close(fd);
        continue;
      }
      heldNameLock = fd;
      last = n;
      const std::string name = "tavik_pool_" + std::to_string(n);
      setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
      setenv("JACK_NO_START_SERVER", "1", 1);
      return name;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Every name busy for a minute: a name of our own, as a last resort.
  const std::string name = "tavik_test_" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
  return name;
}

JackServer::JackServer(int periodFrames, int rate) {
  // Real-time scheduling where the machine allows it; else without.
  for (const bool realtime : {true, false}) {
    start(periodFrames, rate, realtime);
    if (running_) return;
    stop();
  }
}

void JackServer::start(int periodFrames, int rate, bool realtime) {
  UseFreshJackName();
  const std::string period = std::to_string(periodFrames);
  const std::string r = std::to_string(rate);
  // Synchronous mode: each cycle waits for every client, so a busy machine
  // delays a cycle rather than dropping what a client wrote in it.
  const char* argv[] = {"/usr/bin/jackd", realtime ? "--realtime" : "--no-realtime",
                        "--sync", "-d", "dummy", "-r", r.c_str(), "-p", period.c_str(), nullptr};
  pid_ = fork();
  if (pid_ == 0) {
    // A server left behind by a test that died keeps its place in JACK's small
    // table of servers for good: end with the test, cleanly.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    // The name stays taken until this server is gone, not only this test.
    if (heldNameLock >= 0) fcntl(heldNameLock, F_SETFD, 0);
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    execve(argv[0], const_cast<char**>(argv), environ);
    _exit(127);
  }
  if (pid_ < 0) {
    pid_ = -1;
    return;
  }
  for (int i = 0; i < 60 && !running_; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    if (jack_client_t* probe = Connect("probe")) {
      jack_client_close(probe);
      running_ = true;
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  }
}

JackServer::~JackServer() { stop(); }

void JackServer::stop() {
  running_ = false;
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  for (int i = 0; i < 100; ++i) {
    if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

MidiCapture::MidiCapture(const char* clientName, size_t capacity) : slots_(capacity) {
  client_ = Connect(clientName);
  if (!client_) return;
  port_ = jack_port_register(client_, "in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, &MidiCapture::Process, this);
  if (!port_ || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

MidiCapture::~MidiCapture() {
  if (client_) jack_client_close(client_);
}

std::string MidiCapture::portName() const { return jack_port_name(port_); }

int MidiCapture::Process(jack_nframes_t nframes, void* data) {
  auto* self = static_cast<MidiCapture*>(data);
  void* buf = jack_port_get_buffer(self->port_, nframes);
  const uint64_t start = jack_last_frame_time(self->client_);
  const uint32_t n = jack_midi_get_event_count(buf);
  size_t used = self->count_.load(std::memory_order_relaxed);
  for (uint32_t i = 0; i < n && used < self->slots_.size(); ++i) {
    jack_midi_event_t ev;
    if (jack_midi_event_get(&ev, buf, i) != 0) continue;
    Slot& s = self->slots_[used++];
    s.frame = start + ev.time;
    s.usecs = jack_frames_to_time(self->client_, static_cast<jack_nframes_t>(s.frame));
    s.size = static_cast<uint8_t>(ev.size < 3 ? ev.size : 3);
    std::memcpy(s.bytes, ev.buffer, s.size);
  }
  self->count_.store(used, std::memory_order_release);
  return 0;
}

std::vector<CapturedMessage> MidiCapture::messages() const {
  std::vector<CapturedMessage> out;
  const size_t n = count();
  for (size_t i = 0; i < n; ++i)
    out.push_back({slots_[i].frame, slots_[i].usecs,
                   {slots_[i].bytes, slots_[i].bytes + slots_[i].size}});
  return out;
}

AudioCapture::AudioCapture(const char* clientName, size_t maxFrames) : mono_(maxFrames) {
  client_ = Connect(clientName);
  if (!client_) return;
  in_[0] = jack_port_register(client_, "in_l", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  in_[1] = jack_port_register(client_, "in_r", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
  jack_set_process_callback(client_, &AudioCapture::Process, this);
  if (!in_[0] || !in_[1] || jack_activate(client_) != 0) {
    jack_client_close(client_);
    client_ = nullptr;
  }
}

AudioCapture::~AudioCapture() {
  if (client_) jack_client_close(client_);
}

bool AudioCapture::connectFrom(const std::string& prefix) {
  const char** ports = jack_get_ports(client_, (prefix + ".*").c_str(), JACK_DEFAULT_AUDIO_TYPE,
                                      JackPortIsOutput);
  if (!ports) return false;
  int connected = 0;
  for (int i = 0; ports[i] && i < 2; ++i)
    if (jack_connect(client_, ports[i], jack_port_name(in_[i])) == 0) ++connected;
  jack_free(ports);
  return connected > 0;
}

int AudioCapture::Process(jack_nframes_t nframes, void* data) {
  auto* self = static_cast<AudioCapture*>(data);
  const auto* l = static_cast<const float*>(jack_port_get_buffer(self->in_[0], nframes));
  const auto* r = static_cast<const float*>(jack_port_get_buffer(self->in_[1], nframes));
  size_t used = self->used_.load(std::memory_order_relaxed);
  if (used == 0) self->first_.store(jack_last_frame_time(self->client_), std::memory_order_release);
  for (jack_nframes_t i = 0; i < nframes && used < self->mono_.size(); ++i)
    self->mono_[used++] = 0.5f * (l[i] + r[i]);
  self->used_.store(used, std::memory_order_release);
  return 0;
}

std::vector<float> AudioCapture::frames() const {
  const size_t n = used_.load(std::memory_order_acquire);
  return {mono_.begin(), mono_.begin() + static_cast<std::ptrdiff_t>(n)};
}

}  // namespace devtest
