#include "platform/store/settings_store.h"

#include <QSaveFile>
#include <QStandardPaths>
#include <QVariant>
#include <cstdio>
#include <memory>

#include "playlist/mdl_file.h"

namespace SettingsStore {

// One QSettings for the run: separate ones would share Qt's cached parse of
// the file, in which a corrupt file's fault is no longer visible.
struct OpenFile {
  QString path;
  std::unique_ptr<QSettings> settings;
  bool readable = false;  // absent, or read without fault
  bool corrupt = false;   // replace the content at the first write
};

namespace {

void Report(const char* function, const QString& what) {
  std::fprintf(stderr, "SettingsStore::%s: %s\n", function, qPrintable(what));
}

void Open(OpenFile& file, const QString& path) {
  file.settings.reset();
  file.path = path;
  file.settings = std::make_unique<QSettings>(path, QSettings::IniFormat);
  file.settings->setAtomicSyncRequired(true);
  // Qt parses a section's lines only when one of its keys is first asked for;
  // ask for all of them now, so that a fault anywhere shows in the status.
  file.settings->allKeys();
  file.readable = file.settings->status() == QSettings::NoError;
  file.corrupt = file.settings->status() == QSettings::FormatError;
  if (file.corrupt) Report("Key", path + " is corrupt; its values are ignored");
}

// The open file, opened anew when the config folder has changed (tests do).
OpenFile& Current() {
  static OpenFile file;
  const QString path = StoreFile();
  if (!file.settings || file.path != path) Open(file, path);
  return file;
}

}  // namespace

QString StoreFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmar/Tavik.ini");
}

Key::Key(const QString& keyPath) : file_(Current()), keyPath_(keyPath) {}

Key::~Key() {
  if (!written_) return;
  file_.settings->sync();
  if (file_.settings->status() != QSettings::NoError)
    Report("~Key", "cannot write " + file_.path + "; the settings of this run are lost");
}

QSettings& Key::Settings() const {
  QSettings& settings = *file_.settings;
  if (settings.group() != keyPath_) {
    while (!settings.group().isEmpty()) settings.endGroup();
    if (!keyPath_.isEmpty()) settings.beginGroup(keyPath_);
  }
  return settings;
}

void Key::ReadNumber(const QString& name, int32_t& value) const {
  if (!file_.readable) return;
  bool ok = false;
  const int number = Settings().value(name).toString().toInt(&ok, 10);
  if (ok) value = number;
}

void Key::ReadText(const QString& name, QString& field) const {
  if (!file_.readable) return;
  const QVariant stored = Settings().value(name);
  if (stored.typeId() == QMetaType::QString) field = Mdl_File::TrimAtNull(stored.toString());
}

void Key::WriteNumber(const QString& name, int32_t value) {
  PrepareWrite();
  Settings().setValue(name, value);
}

void Key::WriteText(const QString& name, const QString& text) {
  PrepareWrite();
  Settings().setValue(name, text);
}

// A corrupt file is first replaced by an empty one, so that none of its
// leftovers is carried into the new file.
void Key::PrepareWrite() {
  written_ = true;
  if (!file_.corrupt) return;
  QSaveFile empty(file_.path);
  if (!empty.open(QIODevice::WriteOnly) || !empty.commit()) return;  // ~Key reports the loss
  Open(file_, file_.path);
}

}  // namespace SettingsStore
