/*
 * Runs a stereo output as a JACK client that pulls its sound from a render callback. Open builds
 * the object and start registers the ports, sets the callbacks, activates and connects, in that
 * order. From activation on, JACK calls Process for each block, and ServerGone leaves word in
 * gone_ when the server ends.
 */
#include "sound/devices/jack_audio.h"

#include <jack/jack.h>

#include <cstring>

#include "sound/devices/port_devices.h"

namespace midi::devices {

std::unique_ptr<JackAudio> JackAudio::Open(const char* name, Render render, void* data,
                                           std::string& error) {
  std::unique_ptr<JackAudio> audio(new JackAudio(render, data));
  // Dropping audio here runs the destructor, which closes a client that start had already opened.
  if (!audio->start(name, error)) return nullptr;
  return audio;
}

JackAudio::~JackAudio() {
  if (client_) jack_client_close(client_);  // deactivates: the callback has ended
}

bool JackAudio::start(const char* name, std::string& error) {
  QuietJack();
  jack_status_t status{};
  client_ = jack_client_open(name, JackNoStartServer, &status);
  if (!client_) {
    error = "no JACK server is running";
    return false;
  }
  rate_ = jack_get_sample_rate(client_);
  ports_[0] = jack_port_register(client_, "left", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  ports_[1] = jack_port_register(client_, "right", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
  jack_on_shutdown(client_, &JackAudio::ServerGone, this);
  // The callback must be set before activation, after which JACK may call it at once.
  if (!ports_[0] || !ports_[1] || jack_set_process_callback(client_, &JackAudio::Process, this) != 0 ||
      jack_activate(client_) != 0) {
    error = "cannot set up a JACK audio output";
    return false;
  }
  // JACK connects ports of active clients only, so this follows jack_activate.
  connectToPlayback();
  return true;
}

// As any player would: left and right to the first two playback ports (both
// to the one, when there is only one). A refused connection leaves the
// output for the user to connect.
void JackAudio::connectToPlayback() {
  const char** playback =
      jack_get_ports(client_, nullptr, JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput | JackPortIsPhysical);
  if (!playback) return;
  for (size_t i = 0, p = 0; i < 2; ++i) {
    // With one playback port, p is 1 on the second pass and finds the closing null, so right goes
    // to port 0 as well.
    if (!playback[p]) p = 0;
    jack_connect(client_, jack_port_name(ports_[i]), playback[p++]);
  }
  jack_free(playback);
}

// Runs on JACK's realtime thread, so render_ must not block.
int JackAudio::Process(uint32_t frames, void* self) {
  auto* audio = static_cast<JackAudio*>(self);
  auto* left = static_cast<float*>(jack_port_get_buffer(audio->ports_[0], frames));
  auto* right = static_cast<float*>(jack_port_get_buffer(audio->ports_[1], frames));
  // JACK's buffers may hold old data; zeroing keeps what render_ leaves unwritten silent.
  std::memset(left, 0, frames * sizeof(float));
  std::memset(right, 0, frames * sizeof(float));
  audio->render_(audio->data_, static_cast<int>(frames), left, right);
  return 0;
}

void JackAudio::ServerGone(void* self) {
  static_cast<JackAudio*>(self)->gone_.store(true, std::memory_order_release);
}

}  // namespace midi::devices
