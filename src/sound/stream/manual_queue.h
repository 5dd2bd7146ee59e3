// A notify queue whose calls run when its owner asks for them, on the
// owner's thread: for programs with no Qt event loop (tests, fuzzers,
// benchmarks), which then act as the engine's thread.
//
// Threads: post() on any thread; the Run and Drain calls on the owner's.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "sound/stream/notify_queue.h"

namespace midi {

class ManualQueue final : public NotifyQueue {
 public:
  void post(std::function<void()> call) override;

  // Runs the next posted call, waiting up to timeout for one; false if none came.
  bool RunOne(std::chrono::milliseconds timeout);
  // Runs posted calls until done() holds; false if the timeout passes first.
  bool RunUntil(const std::function<bool()>& done,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Runs the calls posted so far, and those they post in turn.
  void Drain();

 private:
  std::mutex mutex_;
  std::condition_variable posted_;
  std::deque<std::function<void()>> calls_;
};

}  // namespace midi
