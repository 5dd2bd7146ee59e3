// Threads: the setters and CurrentNotifyQueue run on the engine's thread;
// QtNotifyQueue::post runs on a scheduler thread (or the engine's, inside a
// stop) and queues the call for the thread that owns the context object.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <deque>
#include <mutex>

#include "sound/stream/service_internal.h"

namespace midi {

namespace {

// The calls wait in a queue of our own, behind a std::mutex, so that the
// hand-over from the scheduler thread is visible to race detectors: Qt's
// event loop carries only a bare wake-up, a queued call of runAll without
// arguments, posted when the queue was empty.
class PendingCalls final : public QObject {
  Q_OBJECT

 public:
  void add(std::function<void()> call) {
    bool wake = false;
    {
      std::lock_guard lock(mutex_);
      wake = calls_.empty();
      calls_.push_back(std::move(call));
    }
    if (wake) QMetaObject::invokeMethod(this, "runAll", Qt::QueuedConnection);
  }

  Q_INVOKABLE void runAll() {
    std::deque<std::function<void()>> ready;
    {
      std::lock_guard lock(mutex_);
      ready.swap(calls_);
    }
    for (auto& call : ready) call();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> calls_;
};

class QtNotifyQueue final : public NotifyQueue {
 public:
  explicit QtNotifyQueue(QObject* context) : pending_(new PendingCalls) {
    pending_->moveToThread(context->thread());
  }
  // Wake-ups still in flight go with the object, on its own thread.
  ~QtNotifyQueue() override { pending_->deleteLater(); }
  void post(std::function<void()> call) override { pending_->add(std::move(call)); }

 private:
  PendingCalls* const pending_;  // owned, deleted on the context's thread
};

std::mutex gMutex;
NotifyQueue* gQueue = nullptr;   // borrowed
QObject* gContext = nullptr;     // borrowed

}  // namespace

void SetNotifyQueue(NotifyQueue* queue) {
  std::lock_guard lock(gMutex);
  gQueue = queue;
  gContext = nullptr;
}

void UseQtEventLoop(QObject* context) {
  std::lock_guard lock(gMutex);
  gContext = context;
  gQueue = nullptr;
}

std::shared_ptr<NotifyQueue> CurrentNotifyQueue() {
  std::lock_guard lock(gMutex);
  if (gQueue) return std::shared_ptr<NotifyQueue>(std::shared_ptr<void>(), gQueue);
  QObject* context = gContext ? gContext : QCoreApplication::instance();
  if (!context) return nullptr;
  return std::make_shared<QtNotifyQueue>(context);
}

}  // namespace midi

#include "notify_queue.moc"
