// The settings store: named keys holding 32-bit numbers and texts, kept in one
// INI file, <config>/Velmar/Tavik.ini, where <config> is the user's config
// folder (XDG_CONFIG_HOME, else ~/.config). The main key is the file's
// [General] section, the Path key its [Path] section. A key with no values
// has no section; it comes into being with its first value.
//
// Every value that can be read is read, whatever else the file holds. A save
// reads the file as it is at that moment and changes there only the values
// written (see settings_text.h), so that what a user or another program wrote
// meanwhile stays: other keys, comments, lines. A save replaces the
// whole file atomically (a temporary file renamed over it once every byte is
// on disk), so a crash or a full disk leaves the previous file as it was; it
// writes nothing when nothing changed, and never a file larger than the
// reader takes (1 MiB). A file that is not a regular one (a FIFO, a device,
// a folder, also behind a symbolic link) or cannot be read is never written:
// its reads keep the caller's defaults. A save that fails loses the run's
// writes with one message on stderr; the program goes on.
//
// Threads: the window's thread only.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

namespace SettingsStore {

inline const QString kMainKey;                       // DeviceType, DeviceName, WindowView
inline const QString kPathKey = QStringLiteral("Path");  // LastPlayFile, LastFolder

// The full path of the settings file.
QString StoreFile();

// Settings held in memory in place of the file, for programs that must not
// touch the disk (the fuzzer): reads start from text, and each save puts its
// bytes there.
struct MemoryFile {
  QByteArray text;
};

// Each call starts a new run on file; nullptr goes back to the settings file.
void UseMemory(MemoryFile* file);

struct OpenFile;

// One open key. The file is read for reading once per run, at the first
// key's opening (anew when the config folder changes, as tests do); a key's
// writes are saved when it closes (at the end of its life), or with the
// batch it closes in.
class Key {
 public:
  explicit Key(const QString& keyPath);
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // value keeps what it held when the value is missing or not a number.
  void ReadNumber(const QString& name, int32_t& value) const;
  // field keeps what it held when the value is missing or not a text.
  void ReadText(const QString& name, QString& field) const;
  void WriteNumber(const QString& name, int32_t value);
  void WriteText(const QString& name, const QString& text);

 private:
  OpenFile& file_;  // borrowed: the module's one open settings file
  QString keyPath_;
  bool written_ = false;
};

// While a batch lives, the keys that close save nothing; the batch saves
// their writes at its end, in one write of the file.
class Batch {
 public:
  Batch();
  ~Batch();
  Batch(const Batch&) = delete;
  Batch& operator=(const Batch&) = delete;

 private:
  OpenFile& file_;  // borrowed: the module's one open settings file
};

}  // namespace SettingsStore
