// Pieces shared by the song fuzzer and the stress tests: a notify queue that
// the engine's thread drains itself, and the check that a device was left
// with no note sounding.
//
// Threads: DrainQueue::post runs on a stream's scheduler thread; RunOne and
// Drain on the engine's thread, which is where the posted calls run.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/midi/event_log_device.h"
#include "platform/midi/notify_queue.h"

namespace harness {

class DrainQueue final : public midi::NotifyQueue {
 public:
  void post(std::function<void()> call) override;
  // Runs the next posted call, waiting up to timeout for one; false if none came.
  bool RunOne(std::chrono::milliseconds timeout);
  // Runs the calls posted so far.
  void Drain();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

// The first note the messages leave sounding: a note-on on a channel and key
// with no note-off after it, or a sustain pedal left down. "" when none is.
std::string HangingNote(const std::vector<midi::LoggedMessage>& messages);

}  // namespace harness
