// A D-Bus daemon of a test's own, so that tests take the names the program
// takes and still run side by side; and a client program run against it while
// the test's event loop keeps turning (so the test's own objects answer).
#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>

class PrivateBus {
 public:
  PrivateBus();   // address() is empty when dbus-daemon could not start
  ~PrivateBus();  // closes its connections and ends the daemon
  PrivateBus(const PrivateBus&) = delete;
  PrivateBus& operator=(const PrivateBus&) = delete;

  const QString& address() const { return address_; }
  // A connection of its own, under the given name.
  QDBusConnection connect(const QString& name);

  // gdbus with --address after its command: Gdbus({"call", "--dest", ...}).
  // The standard output, trimmed; the standard error follows it when the
  // exit status is not 0.
  QString Gdbus(QStringList args) const;

 private:
  QProcess daemon_;
  QString address_;
  QStringList connections_;
};

// Runs program to its end while the event loop turns; its output as Gdbus's.
QString RunClient(const QString& program, const QStringList& args);
