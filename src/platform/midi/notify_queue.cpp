// Threads: the setters and CurrentNotifyQueue run on the engine's thread;
// QtNotifyQueue::post runs on a scheduler thread and queues the call for the
// thread that owns the context object.
#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>
#include <mutex>

#include "platform/midi/service_internal.h"

namespace midi {

namespace {

class QtNotifyQueue final : public NotifyQueue {
 public:
  explicit QtNotifyQueue(QObject* context) : context_(context) {}
  void post(std::function<void()> call) override {
    QMetaObject::invokeMethod(context_, std::move(call), Qt::QueuedConnection);
  }

 private:
  QObject* context_;  // borrowed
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
