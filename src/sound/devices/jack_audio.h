// The synthesizer's audio output on JACK: a client with the output ports
// "left" and "right", connected to the system's playback ports. It is ours
// rather than FluidSynth's JACK driver because that driver does not tell the
// server's rate, and asking it through a client of its own costs about as
// long again, on the way to the first sound, as opening the output.
//
// Threads: opened and ended on one thread; the render function runs on
// JACK's process thread from the open on, until the output ends.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace midi::devices {

class JackAudio {
 public:
  // Adds frames of audio to left and right, which come zeroed.
  using Render = void (*)(void* data, int frames, float* left, float* right);

  // The output playing render's sound under the client name given (or a
  // name JACK makes from it, when taken); null with error set when no
  // server runs or it refuses the client.
  static std::unique_ptr<JackAudio> Open(const char* name, Render render, void* data,
                                         std::string& error);
  ~JackAudio();
  JackAudio(const JackAudio&) = delete;
  JackAudio& operator=(const JackAudio&) = delete;

  double sampleRate() const { return rate_; }
  bool serverGone() const { return gone_.load(std::memory_order_acquire); }

 private:
  JackAudio(Render render, void* data) : render_(render), data_(data) {}
  bool start(const char* name, std::string& error);
  void connectToPlayback();
  static int Process(uint32_t frames, void* self);
  static void ServerGone(void* self);

  Render render_;
  void* data_;
  jack_client_t* client_ = nullptr;  // owned
  jack_port_t* ports_[2] = {};       // owned by client_
  double rate_ = 0;
  std::atomic<bool> gone_{false};
};

}  // namespace midi::devices
