// Threads: the window's thread only.
#include "window/desktop/single_instance.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusReply>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QTimer>
#include <algorithm>
#include <cstdio>

#include "playlist/paths/mdl_file.h"

namespace SingleInstance {

namespace {

QDBusMessage Call(const char* method) {
  return QDBusMessage::createMethodCall(QString::fromLatin1(kService), QString::fromLatin1(kPath),
                                        QString::fromLatin1(kService), QString::fromLatin1(method));
}

// The event loop keeps turning while waiting, so that a window of this same
// program (a test's) can answer. A loop of our own with its own timer: a
// blocking call that turns the loop can miss a reply that arrives before its
// loop starts, and then waits for ever. Also a signal to end quits the loop.
QDBusMessage AwaitReply(QDBusConnection& bus, const QDBusMessage& call, int answerMs) {
  QDBusPendingCall pending = bus.asyncCall(call, answerMs);
  QDBusPendingCallWatcher watcher(pending);
  QEventLoop loop;
  QObject::connect(&watcher, &QDBusPendingCallWatcher::finished, &loop, &QEventLoop::quit);
  QTimer::singleShot(answerMs, &loop, &QEventLoop::quit);
  if (!pending.isFinished()) loop.exec();
  return pending.reply();
}

// An older window knows only the one-step calls.
bool OneStep(QDBusConnection& bus, const QStringList& files, int answerMs) {
  QDBusMessage call = Call(files.isEmpty() ? "Activate" : "Open");
  if (!files.isEmpty()) call << files;
  return AwaitReply(bus, call, answerMs).type() == QDBusMessage::ReplyMessage;
}

bool HandOver(QDBusConnection& bus, const QStringList& arguments, int answerMs) {
  const QStringList files = HandOverList(arguments);
  const QDBusMessage answer = AwaitReply(bus, Call("Propose") << files, answerMs);
  if (answer.type() == QDBusMessage::ErrorMessage &&
      answer.errorName() == QStringLiteral("org.freedesktop.DBus.Error.UnknownMethod"))
    return OneStep(bus, files, answerMs);
  if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().size() != 1) {
    std::fprintf(stderr,
                 "SingleInstance::ClaimOrHandOver: the running window did not take the request "
                 "(%s); this one opens a window of its own\n",
                 qPrintable(answer.errorMessage()));
    return false;
  }
  // Answered in time: the request is the running window's now, also when
  // it is too busy to answer the confirmation at once.
  AwaitReply(bus, Call("Confirm") << answer.arguments().front(), answerMs);
  return true;
}

// A file only this start can read as it names it: no regular file (a pipe,
// a FIFO, a device), or one reached through this process's own entries
// (/dev/stdin, /proc/self/fd/N).
bool OnlyThisStartReads(const QString& argument) {
  if (Mdl_File::IsResourceEntry(argument)) return false;
  const QFileInfo file(argument);
  const QString path = file.absoluteFilePath();
  return (file.exists() && !file.isFile()) || path.startsWith(QStringLiteral("/dev/")) ||
         path.startsWith(QStringLiteral("/proc/"));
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

uint Server::Propose(const QStringList& files) {
  if (proposed_.size() >= kKeptProposals) proposed_.erase(proposed_.begin());
  proposed_[++lastTicket_] = files;
  return lastTicket_;
}

void Server::Confirm(uint ticket) {
  const auto found = proposed_.find(ticket);
  if (found == proposed_.end()) return;
  const QStringList files = found->second;
  proposed_.erase(found);
  if (files.isEmpty()) {
    emit ActivateRequested();
  } else {
    emit OpenRequested(files);
  }
}

Start ClaimOrHandOver(QDBusConnection bus, const QStringList& arguments, int answerMs) {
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
  const auto own = std::find_if(arguments.begin(), arguments.end(), OnlyThisStartReads);
  if (own != arguments.end()) {
    std::fprintf(stderr,
                 "SingleInstance::ClaimOrHandOver: only this start can read %s; it opens a "
                 "window of its own\n",
                 qPrintable(*own));
    return {};
  }
  return {nullptr, HandOver(bus, arguments, answerMs)};
}

}  // namespace SingleInstance
