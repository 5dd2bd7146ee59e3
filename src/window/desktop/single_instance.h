// One window per user session: the first window owns org.velmar.Tavik on the
// session bus; a later start hands its files to it (or asks it forward) and
// ends. Without a bus, every start gets a window of its own, as before.
//
// Threads: the window's thread only; Qt DBus delivers the calls there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <memory>

namespace SingleInstance {

constexpr const char* kService = "org.velmar.Tavik";
constexpr const char* kPath = "/org/velmar/Tavik";

// The running window's end: the requests of later starts.
class Server final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.velmar.Tavik")

 public:
  Server() = default;

 public slots:
  // files: absolute, long names; made the playlist and played, as a drop is.
  Q_SCRIPTABLE void Open(const QStringList& files) { emit OpenRequested(files); }
  Q_SCRIPTABLE void Activate() { emit ActivateRequested(); }

 signals:
  void OpenRequested(const QStringList& files);
  void ActivateRequested();
};

// A start's FILE arguments as the running window is to get them: each made
// absolute against the current folder, then rewritten as the command line's
// files are (long names); the program's own songs ("#n") as they are.
QStringList HandOverList(const QStringList& arguments);

struct Start {
  std::unique_ptr<Server> server;  // set when this start is the first window
  bool handedOver = false;         // true when a running window took the request
};

// Takes the name with a Server behind it, or, when a window runs already,
// hands it the files (or asks it forward when there are none). With no bus,
// or when the running window does not answer, neither: one message on
// standard error says so, and the caller opens a window of its own.
Start ClaimOrHandOver(QDBusConnection bus, const QStringList& arguments);

}  // namespace SingleInstance
