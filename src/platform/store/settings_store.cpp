#include "platform/store/settings_store.h"

#include <QStandardPaths>
#include <cstdio>

#include "platform/store/settings_file.h"
#include "platform/store/settings_text.h"

namespace SettingsStore {

struct OpenFile {
  bool open = false;
  QString path;                  // empty in memory
  MemoryFile* memory = nullptr;  // borrowed: the fuzzer's
  SettingsText text;
  QByteArray read;  // the bytes found at the run's start: what a backup keeps
  bool backupKept = false;
  QString refusal;               // why the file is never written; "" when it may be
  bool failureReported = false;  // a run says once that its settings are lost
};

namespace {

MemoryFile* memoryFile = nullptr;

void Report(const char* function, const QString& what) {
  std::fprintf(stderr, "SettingsStore::%s: %s\n", function, qPrintable(what));
}

void Open(OpenFile& file, const QString& path) {
  file = OpenFile{};
  file.open = true;
  file.path = path;
  file.memory = memoryFile;
  if (memoryFile) {
    file.read = memoryFile->text;
  } else {
    LoadedFile loaded = LoadFile(path);
    file.read = std::move(loaded.bytes);
    file.refusal = loaded.refusal;
    if (loaded.state == LoadedFile::State::Refused)
      Report("Key", path + ": " + loaded.refusal + "; its values are ignored");
  }
  file.text = SettingsText(file.read);
}

OpenFile& TheFile() {
  static OpenFile file;
  return file;
}

OpenFile& Current() {
  OpenFile& file = TheFile();
  if (memoryFile) {
    if (!file.open || file.memory != memoryFile) Open(file, {});
  } else {
    const QString path = StoreFile();
    if (!file.open || file.memory || file.path != path) Open(file, path);
  }
  return file;
}

QString Save(OpenFile& file) {
  if (!file.refusal.isEmpty()) return file.refusal;
  const QByteArray bytes = file.text.Bytes();
  const QByteArray* backup = file.text.Dropped() && !file.backupKept ? &file.read : nullptr;
  if (file.memory) {
    if (backup) file.memory->backup = *backup;
    file.memory->text = bytes;
  } else if (const QString error = SaveFile(file.path, bytes, backup); !error.isEmpty()) {
    return error;
  }
  file.backupKept = file.backupKept || backup;
  file.text.MarkSaved();
  return {};
}

}  // namespace

QString StoreFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmar/Tavik.ini");
}

void UseMemory(MemoryFile* file) {
  memoryFile = file;
  TheFile().open = false;
}

Key::Key(const QString& keyPath) : file_(Current()), keyPath_(keyPath) {}

Key::~Key() {
  if (!written_) return;
  const QString error = Save(file_);
  if (error.isEmpty() || file_.failureReported) return;
  file_.failureReported = true;
  Report("~Key",
         "cannot write " + file_.path + ": " + error + "; the settings of this run are lost");
}

void Key::ReadNumber(const QString& name, int32_t& value) const {
  bool ok = false;
  const int number = file_.text.Text(keyPath_, name).value_or(QString()).toInt(&ok, 10);
  if (ok) value = number;
}

void Key::ReadText(const QString& name, QString& field) const {
  if (const auto text = file_.text.Text(keyPath_, name)) field = *text;
}

void Key::WriteNumber(const QString& name, int32_t value) {
  WriteText(name, QString::number(value));
}

void Key::WriteText(const QString& name, const QString& text) {
  written_ = true;
  file_.text.SetText(keyPath_, name, text);
}

}  // namespace SettingsStore
