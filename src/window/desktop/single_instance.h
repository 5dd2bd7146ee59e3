// One window per user session: the first window owns org.velmar.Tavik on the
// session bus; a later start hands its files to it (or asks it forward) and
// ends. Without a bus, every start gets a window of its own, as before.
//
// Threads: the window's thread only; Qt DBus delivers the calls there.
#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <map>
#include <memory>

namespace SingleInstance {

constexpr const char* kService = "org.velmar.Tavik";
constexpr const char* kPath = "/org/velmar/Tavik";
// A window still starting (its soundfont loading) answers within this.
constexpr int kAnswerMs = 10000;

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
  // A later start's request in two steps, so that one it stopped waiting for
  // is never carried out: Propose keeps it (Open's files, or none for
  // Activate) and gives its number; only Confirm with that number carries it
  // out, and the start confirms only an answer that came in time.
  Q_SCRIPTABLE uint Propose(const QStringList& files);
  Q_SCRIPTABLE void Confirm(uint ticket);

 signals:
  void OpenRequested(const QStringList& files);
  void ActivateRequested();

 private:
  // Proposals never confirmed would pile up: only the latest are kept.
  static constexpr size_t kKeptProposals = 16;
  std::map<uint, QStringList> proposed_;
  uint lastTicket_ = 0;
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
// when the running window does not answer within answerMs, or when a file is
// one only this start can read (a pipe, /dev/stdin), neither: one message on
// standard error says so, and the caller opens a window of its own.
Start ClaimOrHandOver(QDBusConnection bus, const QStringList& arguments,
                      int answerMs = kAnswerMs);

}  // namespace SingleInstance
