// How a stream's notifications reach the engine's thread.
//
// Threads: post() is called on a stream's scheduler thread (and on the engine's
// thread inside midiStreamStop); the posted call runs later on the engine's
// thread. The service checks there that the stream is still open before it
// marks the header done and calls the stream's callback, so a notification of
// a stream closed in the meantime is dropped.
#pragma once

#include <functional>

class QObject;

namespace midi {

class NotifyQueue {
 public:
  virtual ~NotifyQueue() = default;
  virtual void post(std::function<void()> call) = 0;
};

// Sets the queue for streams opened from now on. Borrowed: it must outlive
// them. The default is a queued call to the thread of the Qt object given to
// UseQtEventLoop.
void SetNotifyQueue(NotifyQueue* queue);

// Hands notifications to the thread that owns context, through its Qt event
// loop (a queued call). context is borrowed and must outlive the streams.
void UseQtEventLoop(QObject* context);

}  // namespace midi
