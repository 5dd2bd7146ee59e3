/*
 * Runs a session dbus-daemon as a child process, reads its address from its standard output, and
 * gives connections and client programs that address. Connection names are remembered so that the
 * destructor can close them before it kills the daemon.
 */
#include "private_bus.h"

#include <QEventLoop>
#include <QTimer>

namespace {
constexpr int kWaitMs = 10000;
}  // namespace

PrivateBus::PrivateBus() {
  // With --nofork the daemon stays this QProcess's own child, so the destructor can kill it;
  // --print-address=1 sends the address to standard output.
  daemon_.start(QStringLiteral("dbus-daemon"),
                {QStringLiteral("--session"), QStringLiteral("--nofork"),
                 QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
  if (!daemon_.waitForStarted(kWaitMs)) return;
  // One read may bring only part of the line, so this waits until a whole one is there.
  while (!daemon_.canReadLine() && daemon_.waitForReadyRead(kWaitMs)) {
  }
  address_ = QString::fromUtf8(daemon_.readLine()).trimmed();
}

PrivateBus::~PrivateBus() {
  // A name is the process's: the next test's connection of that name is a new one.
  for (const QString& name : connections_) QDBusConnection::disconnectFromBus(name);
  if (daemon_.state() == QProcess::NotRunning) return;
  daemon_.kill();
  daemon_.waitForFinished(kWaitMs);
}

QDBusConnection PrivateBus::connect(const QString& name) {
  connections_.append(name);
  return QDBusConnection::connectToBus(address_, name);
}

QString PrivateBus::Gdbus(QStringList args) const {
  // The command stays first: {"call", "--dest"} becomes call --address <address> --dest.
  args.insert(1, QStringLiteral("--address"));
  args.insert(2, address_);
  return RunClient(QStringLiteral("gdbus"), args);
}

QString RunClient(const QString& program, const QStringList& args) {
  QProcess client;
  QEventLoop loop;
  QObject::connect(&client, &QProcess::finished, &loop, &QEventLoop::quit);
  QObject::connect(&client, &QProcess::errorOccurred, &loop, &QEventLoop::quit);
  QTimer::singleShot(kWaitMs, &loop, &QEventLoop::quit);
  client.start(program, args);
  // A start that has already failed sent its quit before the loop ran, where it has no effect;
  // entering the loop then would wait out the whole timeout.
  if (client.state() != QProcess::NotRunning) loop.exec();
  if (client.state() != QProcess::NotRunning) {
    // A killed client does not exit normally, so its output gets the [failed] mark below.
    client.kill();
    client.waitForFinished();
  }
  QString out = QString::fromUtf8(client.readAllStandardOutput()).trimmed();
  if (client.exitStatus() != QProcess::NormalExit || client.exitCode() != 0)
    out += QStringLiteral(" [failed] ") + QString::fromUtf8(client.readAllStandardError()).trimmed();
  return out;
}
