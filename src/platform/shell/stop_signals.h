// SIGINT, SIGTERM and SIGHUP as a Qt signal: the signal handler only writes
// the signal's number into a pipe, and the event loop of the thread that owns
// the object reads it there and emits Received().
//
// Threads: made, used and destroyed on one thread with an event loop; one
// object at a time in the process (the handler has no other way to find it).
#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <csignal>
#include <memory>

namespace Shell {

class StopSignals final : public QObject {
  Q_OBJECT
 public:
  // Takes the three signals over; they keep their default action when the
  // pipe cannot be made (said on stderr).
  StopSignals();
  // Gives the signals back their earlier actions.
  ~StopSignals() override;

  // The first of the signals that arrived since construction, 0 while none
  // has; set in the handler, so it is known before the event loop runs.
  int Caught() const;

 signals:
  void Received(int signalNumber);

 private:
  void Drain();

  std::unique_ptr<QSocketNotifier> notifier_;
  struct sigaction earlier_[3] = {};
};

}  // namespace Shell
