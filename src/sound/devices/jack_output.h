// The run's JACK MIDI output: one client ("tavik") with one MIDI output port,
// made when a stream first plays to a JACK port and kept, with its
// connections, until its server goes. Each stream's device (jack_port.cpp)
// connects it to its target and queues timed messages into it; a seek, a song
// change or Stop/Play registers no client or port.
//
// Threads: Acquire(), connect() and claim/release on the engine's thread;
// queue(), flush() and settle() on the open stream's side (its scheduler
// thread, or the engine's inside a stop), one stream at a time; the process
// callback on JACK's thread only drains the ring (no locks, no allocation, no
// logging); the shutdown and port-registration callbacks on JACK's
// notification thread only set atomics.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sound/devices/message_ring.h"

typedef struct _jack_client jack_client_t;
typedef struct _jack_port jack_port_t;

namespace midi::devices {

class JackOutput {
 public:
  // The run's output, made now if there is none or its server has gone; null
  // with error set when no JACK server runs.
  static std::shared_ptr<JackOutput> Acquire(std::string& error);
  // The run's output if it is made and its server runs, else null.
  static std::shared_ptr<JackOutput> Current();

  ~JackOutput();
  JackOutput(const JackOutput&) = delete;
  JackOutput& operator=(const JackOutput&) = delete;

  // Where JACK's clock stands, in nanoseconds.
  static int64_t Now();
  jack_client_t* client() const { return client_; }
  double periodNanos() const { return periodNs_; }

  // One stream at a time plays into it: false when another holds it.
  bool claim();
  void release();

  // Connects the output to target (a full port name), once: a connection
  // made before is kept; the one to an earlier target goes. False, with
  // error set, when the target does not take it.
  bool connect(const std::string& target, std::string& error);
  // Whether a port of that full name exists now.
  bool exists(const std::string& port) const;
  // Counts the ports registered and unregistered since the output was made.
  uint64_t portChanges() const { return portChanges_.load(std::memory_order_acquire); }
  bool serverGone() const;

  // Queues a message to go out at a time on JACK's clock. A full queue makes
  // it wait for the callback to take some: nothing is dropped. False when the
  // output has stopped taking messages (its server gone, no cycle for 5 s).
  bool queue(int64_t jackNs, const uint8_t* bytes, size_t size);
  // From now until settle(), what is queued goes out at once, except notes
  // not yet started, which never start: a stop ends the sound now.
  void flush();
  // Waits until the callback has taken everything queued (at most while the
  // output still runs), and ends a flush.
  void settle();
  // Messages too long for a JACK period, passed over since the last call.
  uint64_t takeOversized() { return oversized_.exchange(0, std::memory_order_acq_rel); }

 private:
  JackOutput() = default;
  bool start(std::string& error);
  bool stalled() const;

  static int Process(uint32_t nframes, void* data);
  static void ServerGone(void* data);
  static void PortRegistered(uint32_t port, int registered, void* data);
  void drain(uint32_t nframes);

  jack_client_t* client_ = nullptr;  // owned
  jack_port_t* port_ = nullptr;      // owned by client_
  double periodNs_ = 0;
  MessageRing ring_{1 << 20};
  std::string connected_;  // the target connect() made the connection to; engine's thread
  std::atomic<bool> claimed_{false};
  std::atomic<bool> flushing_{false};
  std::atomic<bool> gone_{false};
  std::atomic<int64_t> lastCycle_{0};  // JACK's time at the last process callback
  std::atomic<uint64_t> portChanges_{0};
  std::atomic<uint64_t> oversized_{0};
};

}  // namespace midi::devices
