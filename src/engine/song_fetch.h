// Song files read without ever blocking the engine's thread. A regular file
// is read at once; anything else a path may name (a pipe, a named FIFO, a
// device) is read as its writer delivers, through the event loop, so the
// window, Stop and the signals stay live while a slow writer writes.
//
// Threads: the engine's thread only, which must run a Qt event loop for a
// stream to be read past what it holds at open.
#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class QSocketNotifier;

namespace Mdl_Midi {

// True when path names something that exists and is neither a regular file
// nor a folder: it is read as a stream (SongFetch). Never opens it.
bool IsStreamPath(const QString& path);

// Reads a regular song file into data: its first four bytes, and the rest
// only when they are the header's tag, so that a large file that is not a
// song costs four bytes. False when it cannot be opened or is not a regular
// file (a FIFO is never opened for a blocking read). A song longer than the
// engine holds is a fault (ReadFault).
bool ReadSongFile(const QString& path, QByteArray& data);

// One stream read to its end. It opens without blocking: a FIFO with no
// writer at open has nothing to give, and counts as not opened.
class SongFetch {
 public:
  // Reads what is there already; done runs on the engine's thread once the
  // read ends later (never from inside the constructor), and may destroy
  // the fetch.
  SongFetch(const QString& path, std::function<void()> done);
  ~SongFetch();
  SongFetch(const SongFetch&) = delete;
  SongFetch& operator=(const SongFetch&) = delete;

  // True while the writer has more to come.
  bool Reading() const { return notifier_ != nullptr; }

  // Once the read is over: false when the stream could not be opened or had
  // no writer; else the bytes read go to data (four when they are not the
  // header's tag). A stream longer than a song can be is a fault (ReadFault).
  bool TakeSong(QByteArray& data);

 private:
  enum class Outcome { Song, Unopened, TooLong };
  bool Pump(bool atOpen);
  void OnReadable();
  void Close();

  int fd_ = -1;
  Outcome outcome_ = Outcome::Song;
  QByteArray data_;
  std::unique_ptr<QSocketNotifier> notifier_;  // owned; only while reading
  std::function<void()> done_;
};

}  // namespace Mdl_Midi
