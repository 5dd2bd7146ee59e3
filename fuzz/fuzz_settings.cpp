// Settings file text read through the store as start-up reads it: the
// device choice, the last folder and file, the start mode. The values read
// must lie in their ranges, a file Qt finds broken must give the defaults,
// and once written back, a later run must read the same values.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QSettings>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

#include "window/settings_steps.h"
#include "platform/store/settings_store.h"
#include "playlist/mdl_file.h"

namespace {

constexpr int32_t kDevices = 5;

struct Values {
  int32_t device = 0;
  QString folder, file;
  bool tray = false;
  bool operator==(const Values&) const = default;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_settings: %s\n", what);
  std::abort();
}

// The store reads its file once per run and opens it anew when the config
// folder changes: every run gets a folder of its own.
QString NewRunFolder() {
  static int run = 0;
  const QString folder = QStringLiteral("/dev/shm/tavik-fuzz-settings-%1/%2").arg(getpid()).arg(run++);
  QDir(folder).removeRecursively();
  if (!QDir().mkpath(folder + QStringLiteral("/Velmar"))) Fail("cannot make the config folder");
  qputenv("XDG_CONFIG_HOME", folder.toUtf8());
  return folder;
}

Values ReadAll() {
  Values v;
  v.device = Settings::ReadDeviceChoice(kDevices);
  Settings::ReadLastFile(v.folder, v.file);
  v.tray = Settings::ReadStartInTray();
  return v;
}

Values Defaults() {
  Values v;
  v.device = kDevices;
  v.folder = Mdl_File::AppDir();
  return v;
}

// Qt's own verdict on the file, every line of it parsed.
bool Broken(const QString& path) {
  QSettings ini(path, QSettings::IniFormat);
  ini.allKeys();
  return ini.status() != QSettings::NoError;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QString first = NewRunFolder();
  {
    QFile file(SettingsStore::StoreFile());
    if (!file.open(QIODevice::WriteOnly)) Fail("cannot write the settings file");
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  const Values read = ReadAll();
  if (Broken(SettingsStore::StoreFile()) && !(read == Defaults())) Fail("a broken file gave values");
  if (read.device < 0 || read.device > kDevices) Fail("device choice out of range");
  if (read.folder.isEmpty()) Fail("empty folder");
  if (read.folder.contains(QChar(0)) || read.file.contains(QChar(0))) Fail("a text holds a NUL");
  Settings::WriteSettings(read.folder, read.file, read.device, read.tray);
  const QByteArray saved = [] {
    QFile file(SettingsStore::StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();

  const QString second = NewRunFolder();
  {
    QFile file(SettingsStore::StoreFile());
    if (!file.open(QIODevice::WriteOnly)) Fail("cannot write the settings file");
    file.write(saved);
  }
  if (!(ReadAll() == read)) Fail("the values written do not read back the same");
  QDir(first).removeRecursively();
  QDir(second).removeRecursively();
  return 0;
}
