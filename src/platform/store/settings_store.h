// The settings store: named keys holding 32-bit numbers and texts, kept in one
// INI file, <config>/Velmar/Tavik.ini, where <config> is the user's config
// folder (XDG_CONFIG_HOME, else ~/.config). The main key is the file's
// [General] section, the Path key its [Path] section. A key with no values
// has no section; it comes into being with its first value.
//
// Every value that can be read is read, whatever else the file holds, and
// every save keeps all the file held apart from the values written (see
// settings_text.h); when it cannot, it first keeps the previous file as
// Tavik.ini.bak. A save replaces the whole file atomically (a temporary file
// renamed over it), so a crash or a full disk leaves the previous file as it
// was. A file that is not a regular one (a FIFO, a device, a folder, also
// behind a symbolic link) or cannot be read is never written: its reads keep
// the caller's defaults, and the run's writes are lost with one message on
// stderr. The program goes on.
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
// bytes there, first copying the previous ones to backup when it drops some.
struct MemoryFile {
  QByteArray text;
  QByteArray backup;
};

// Each call starts a new run on file; nullptr goes back to the settings file.
void UseMemory(MemoryFile* file);

struct OpenFile;

// One open key. The file is read once per run, at the first key's opening
// (anew when the config folder changes, as tests do); a key's writes are
// saved when it closes (at the end of its life).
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

}  // namespace SettingsStore
