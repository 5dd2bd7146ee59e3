/*
 * Keeps posted calls in a mutex-guarded deque and runs them oldest first on whichever thread calls
 * RunOne, the step that RunUntil and Drain repeat.
 */
#include "sound/stream/manual_queue.h"

namespace midi {

void ManualQueue::post(std::function<void()> call) {
  {
    std::lock_guard lock(mutex_);
    calls_.push_back(std::move(call));
  }
  posted_.notify_one();
}

bool ManualQueue::RunOne(std::chrono::milliseconds timeout) {
  std::function<void()> call;
  {
    std::unique_lock lock(mutex_);
    // Waiting for no time at all would still sleep in the kernel.
    if (calls_.empty() && timeout.count() <= 0) return false;
    if (!posted_.wait_for(lock, timeout, [this] { return !calls_.empty(); })) return false;
    call = std::move(calls_.front());
    calls_.pop_front();
  }
  // Runs with the mutex released, so the call may itself post here without deadlocking.
  call();
  return true;
}

bool ManualQueue::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // With exactly 0 ms left RunOne still takes a call that is already queued; it just does not
    // wait.
    if (left.count() < 0 || !RunOne(left)) return false;
  }
  return true;
}

void ManualQueue::Drain() {
  while (RunOne(std::chrono::milliseconds(0))) {
  }
}

}  // namespace midi
