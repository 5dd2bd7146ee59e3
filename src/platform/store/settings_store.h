// The settings store: named keys holding 32-bit numbers and texts, kept in one
// INI file, <config>/Velmar/Tavik.ini, where <config> is the user's config
// folder (XDG_CONFIG_HOME, else ~/.config). The main key is the file's
// [General] section, the Path key its [Path] section. A key with no values
// has no section; it comes into being with its first value.
//
// Every write replaces the whole file atomically (a temporary file renamed
// over it), so a crash or a full disk leaves the previous file as it was.
// A missing, unreadable or corrupt file reads as empty: every read keeps the
// caller's default. Writes that cannot be saved are lost with a message on
// stderr, and the program goes on.
//
// Threads: the window's thread only.
#pragma once

#include <QSettings>
#include <QString>
#include <cstdint>

namespace SettingsStore {

inline const QString kMainKey;                       // DeviceType, DeviceName, WindowView
inline const QString kPathKey = QStringLiteral("Path");  // LastPlayFile, LastFolder

// The full path of the settings file.
QString StoreFile();

struct OpenFile;

// One open key. The file is read once per run, at the first key's opening;
// a key's writes are saved when it closes (at the end of its life).
class Key {
 public:
  explicit Key(const QString& keyPath);
  ~Key();
  Key(const Key&) = delete;
  Key& operator=(const Key&) = delete;

  // value keeps what it held when the value is missing or not a number.
  void ReadNumber(const QString& name, int32_t& value) const;
  // field keeps what it held when the value is missing or not a text;
  // a stored text is cut at its first NUL.
  void ReadText(const QString& name, QString& field) const;
  void WriteNumber(const QString& name, int32_t value);
  void WriteText(const QString& name, const QString& text);

 private:
  QSettings& Settings() const;
  void PrepareWrite();

  OpenFile& file_;  // borrowed: the module's one open settings file
  QString keyPath_;
  bool written_ = false;
};

}  // namespace SettingsStore
