// A real JACK server on the dummy driver, started and ended by a test under a
// name of its own, and JACK clients that capture what reaches them.
#pragma once

#include <sys/types.h>

#include <jack/jack.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace devtest {

bool JackdInstalled();

// Sets JACK_DEFAULT_SERVER for this process to a name no server uses.
std::string UseFreshJackName();

class JackServer {
 public:
  // Starts jackd -d dummy under a fresh name; running() tells whether it
  // came up (within a few seconds).
  JackServer(int periodFrames, int rate = 44100);
  ~JackServer();
  bool running() const { return running_; }

 private:
  void start(int periodFrames, int rate, bool realtime);
  void stop();

  pid_t pid_ = -1;
  bool running_ = false;
};

struct CapturedMessage {
  uint64_t frame = 0;  // on JACK's frame clock
  uint64_t usecs = 0;  // that frame's time on JACK's clock
  std::vector<uint8_t> bytes;
};

// A client with one MIDI input that keeps everything it receives, in a
// buffer allocated before activation.
class MidiCapture {
 public:
  explicit MidiCapture(const char* clientName, size_t capacity = 8192);
  ~MidiCapture();
  bool ok() const { return client_ != nullptr; }
  std::string portName() const;
  size_t count() const { return count_.load(std::memory_order_acquire); }
  std::vector<CapturedMessage> messages() const;
  jack_client_t* client() const { return client_; }

 private:
  static int Process(jack_nframes_t nframes, void* self);
  struct Slot {
    uint64_t frame;
    uint64_t usecs;
    uint8_t size;
    uint8_t bytes[3];
  };
  jack_client_t* client_ = nullptr;
  jack_port_t* port_ = nullptr;
  std::vector<Slot> slots_;
  std::atomic<size_t> count_{0};
};

// A client with two audio inputs, recording into a buffer allocated up front.
class AudioCapture {
 public:
  AudioCapture(const char* clientName, size_t maxFrames);
  ~AudioCapture();
  bool ok() const { return client_ != nullptr; }
  // Connects every audio output port of clients whose name starts with
  // prefix to our inputs (left to the first, right to the second).
  bool connectFrom(const std::string& prefix);
  // Frame clock of the first recorded frame, and the frames so far (mono mix).
  uint64_t firstFrame() const { return first_.load(std::memory_order_acquire); }
  std::vector<float> frames() const;
  jack_client_t* client() const { return client_; }

 private:
  static int Process(jack_nframes_t nframes, void* self);
  jack_client_t* client_ = nullptr;
  jack_port_t* in_[2] = {};
  std::vector<float> mono_;
  std::atomic<size_t> used_{0};
  std::atomic<uint64_t> first_{0};
};

}  // namespace devtest
