// Threads: the window's thread only.
#include "window/desktop/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QTimer>
#include <cstdio>

#include "playlist/paths/mdl_file.h"

namespace SingleInstance {

namespace {

// A window still starting (its soundfont loading) answers within this.
constexpr int kAnswerMs = 10000;

bool HandOver(QDBusConnection& bus, const QStringList& arguments) {
  const QStringList files = HandOverList(arguments);
  QDBusMessage call = QDBusMessage::createMethodCall(
      QString::fromLatin1(kService), QString::fromLatin1(kPath), QString::fromLatin1(kService),
      files.isEmpty() ? QStringLiteral("Activate") : QStringLiteral("Open"));
  if (!files.isEmpty()) call << files;
  // The event loop keeps turning while waiting, so that a window of this
  // same program (a test's) can answer. A loop of our own with its own
  // timer: a blocking call that turns the loop can miss a reply that
  // arrives before its loop starts, and then waits for ever.
  QDBusPendingCall pending = bus.asyncCall(call, kAnswerMs);
  QDBusPendingCallWatcher watcher(pending);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(kAnswerMs, &loop, &QEventLoop::quit);
  if (!pending.isFinished()) loop.exec();
  const QDBusMessage reply = pending.reply();
  if (reply.type() == QDBusMessage::ReplyMessage) return true;
  std::fprintf(stderr,
               "SingleInstance::ClaimOrHandOver: the running window did not take the request "
               "(%s); this one opens a window of its own\n",
               qPrintable(reply.errorMessage()));
  return false;
}

}  // namespace

QStringList HandOverList(const QStringList& arguments) {
  QStringList files;
  const QDir here = QDir::current();
  for (const QString& argument : arguments)
    files.append(Mdl_File::IsResourceEntry(argument) ? argument : here.absoluteFilePath(argument));
  Mdl_File::RewriteLongNames(files);
  return files;
}

Start ClaimOrHandOver(QDBusConnection bus, const QStringList& arguments) {
  if (!bus.isConnected()) {
    std::fprintf(stderr,
                 "SingleInstance::ClaimOrHandOver: no session bus (%s): no media controls, "
                 "and each start opens a window of its own\n",
                 qPrintable(bus.lastError().message()));
    return {};
  }
  // The object is in place before the name, so no request can find the name
  // without it.
  auto server = std::make_unique<Server>();
  const QString path = QString::fromLatin1(kPath);
  if (!bus.registerObject(path, server.get(), QDBusConnection::ExportScriptableSlots)) {
    std::fprintf(stderr, "SingleInstance::ClaimOrHandOver: cannot put %s on the session bus\n",
                 kPath);
    return {};
  }
  const QDBusReply<QDBusConnectionInterface::RegisterServiceReply> claimed =
      bus.interface()->registerService(QString::fromLatin1(kService),
                                       QDBusConnectionInterface::DontQueueService,
                                       QDBusConnectionInterface::DontAllowReplacement);
  if (claimed.isValid() && claimed.value() == QDBusConnectionInterface::ServiceRegistered)
    return {std::move(server), false};
  bus.unregisterObject(path);
  return {nullptr, HandOver(bus, arguments)};
}

}  // namespace SingleInstance
