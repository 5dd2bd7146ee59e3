/*
 * Hands signals from the handler to Qt's event loop through a pipe kept in file-level state. The
 * pipe exists before the handler is installed and outlives it. Drain emits once per byte read.
 */
#include "platform/shell/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace Shell {
namespace {

constexpr int kSignals[] = {SIGINT, SIGTERM, SIGHUP};

int pipeFds[2] = {-1, -1};
volatile sig_atomic_t firstCaught = 0;

void OnSignal(int number) {
  // write may change errno, which the interrupted code may be about to read.
  const int savedErrno = errno;
  if (firstCaught == 0) firstCaught = number;
  const char byte = static_cast<char>(number);
  [[maybe_unused]] const ssize_t n = write(pipeFds[1], &byte, 1);
  errno = savedErrno;
}

}  // namespace

StopSignals::StopSignals() {
  firstCaught = 0;
  // Non-blocking, so that Drain's loop ends on an empty pipe and a full one cannot stall the
  // handler.
  if (pipe2(pipeFds, O_CLOEXEC | O_NONBLOCK) != 0) {
    std::perror("StopSignals: pipe2");
    return;
  }
  notifier_ = std::make_unique<QSocketNotifier>(pipeFds[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, &StopSignals::Drain);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &action, &earlier_[i]);
}

StopSignals::~StopSignals() {
  if (!notifier_) return;
  // Comes before the closing, or a late signal would write to a closed descriptor.
  for (size_t i = 0; i < std::size(kSignals); ++i) sigaction(kSignals[i], &earlier_[i], nullptr);
  notifier_.reset();
  for (int& fd : pipeFds) {
    ::close(fd);
    fd = -1;
  }
}

int StopSignals::Caught() const { return firstCaught; }

void StopSignals::Drain() {
  char byte;
  while (read(pipeFds[0], &byte, 1) == 1) emit Received(static_cast<unsigned char>(byte));
}

}  // namespace Shell
