/*
 * Answers reads from a cached parse of the settings file overlaid with the writes still waiting,
 * and merges those writes into a fresh reading of the file when it saves. Key and Batch share one
 * static OpenFile, which Current() reloads when its source has changed. Writes gather there until
 * a key that wrote closes outside any batch, or until the outermost batch ends. A reload discards
 * waiting writes, so the source must change only while no key or batch is alive.
 */
#include "platform/store/settings_store.h"

#include <QStandardPaths>
#include <cstdio>
#include <optional>
#include <vector>

#include "platform/store/settings_file.h"
#include "platform/store/settings_text.h"

namespace SettingsStore {

struct OpenFile {
  struct Write {
    QString group, key, text;
  };

  bool open = false;
  QString path;                  // empty in memory
  MemoryFile* memory = nullptr;  // borrowed: the fuzzer's
  // The file as the run found it, or as it last saved it: what reads see
  // below the writes.
  SettingsText found;
  std::vector<Write> writes;  // not saved yet: one per value, in the order first written
  int batches = 0;
  QString refusal;               // why the file is never written; "" when it may be
  bool failureReported = false;  // a run says once that its settings are lost

  // The pointer holds only until writes next grows or is cleared.
  Write* Pending(const QString& group, const QString& key) {
    for (Write& w : writes)
      if (w.group == group && w.key == key) return &w;
    return nullptr;
  }

  // A waiting write hides the file's value, so a key reads back what was written before it is
  // saved.
  std::optional<QString> Text(const QString& group, const QString& key) {
    if (const Write* w = Pending(group, key)) return w->text;
    return found.Text(group, key);
  }
};

namespace {

MemoryFile* memoryFile = nullptr;

void Report(const char* function, const QString& what) {
  std::fprintf(stderr, "SettingsStore::%s: %s\n", function, qPrintable(what));
}

LoadedFile Load(const OpenFile& file) {
  if (file.memory) return {LoadedFile::State::Read, file.memory->text, {}};
  return LoadFile(file.path);
}

void Open(OpenFile& file, const QString& path) {
  file = OpenFile{};
  file.open = true;
  file.path = path;
  file.memory = memoryFile;
  const LoadedFile loaded = Load(file);
  // Kept for the whole run: Save() returns it before touching the file, even if the file has
  // become readable since.
  file.refusal = loaded.refusal;
  if (loaded.state == LoadedFile::State::Refused)
    Report("Key", path + ": " + loaded.refusal + "; its values are ignored");
  file.found = SettingsText(loaded.bytes);
}

OpenFile& TheFile() {
  static OpenFile file;
  return file;
}

// The path is worked out at each call, so a changed config folder is noticed when the next key or
// batch is made.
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

// The writes applied to the file as it is now, written when that changes it.
QString Save(OpenFile& file) {
  if (!file.refusal.isEmpty()) return file.refusal;
  const LoadedFile loaded = Load(file);
  if (loaded.state == LoadedFile::State::Refused) return loaded.refusal;
  SettingsText now(loaded.bytes);
  for (const OpenFile::Write& w : file.writes) now.SetText(w.group, w.key, w.text);
  const QByteArray bytes = now.Bytes();
  // Equal bytes count as unchanged only for a file that was read; an absent one goes on to be
  // created.
  if (loaded.state == LoadedFile::State::Read && bytes == loaded.bytes) {
    // Nothing to write.
  } else if (bytes.size() > kMaxFileBytes) {
    return QStringLiteral("it would be larger than 1 MiB, more than a settings file is read");
  } else if (file.memory) {
    file.memory->text = bytes;
  } else if (const QString error = SaveFile(file.path, bytes); !error.isEmpty()) {
    return error;
  }
  // The error returns above skip this, so after a failure reads still see the unsaved values and
  // the next save tries them again.
  file.found = std::move(now);
  file.writes.clear();
  return {};
}

void SaveWrites(OpenFile& file) {
  const QString error = Save(file);
  if (error.isEmpty() || file.failureReported) return;
  file.failureReported = true;
  Report("Save", "cannot write " + file.path + ": " + error + "; the settings of this run are lost");
}

}  // namespace

QString StoreFile() {
  return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
         QStringLiteral("/Velmar/Tavik.ini");
}

void UseMemory(MemoryFile* file) {
  memoryFile = file;
  // Forces a reload at the next Current(), even when the same pointer is set again.
  TheFile().open = false;
}

Key::Key(const QString& keyPath) : file_(Current()), keyPath_(keyPath) {}

Key::~Key() {
  if (written_ && file_.batches == 0) SaveWrites(file_);
}

void Key::ReadNumber(const QString& name, int32_t& value) const {
  bool ok = false;
  // A missing value becomes an empty string, on which toInt fails just as on "12x" or 2147483648,
  // so value stays untouched.
  const int number = file_.Text(keyPath_, name).value_or(QString()).toInt(&ok, 10);
  if (ok) value = number;
}

void Key::ReadText(const QString& name, QString& field) const {
  if (const auto text = file_.Text(keyPath_, name)) field = *text;
}

// A number written as it stands keeps its spelling ("+3", "03").
void Key::WriteNumber(const QString& name, int32_t value) {
  const std::optional<QString> stored = file_.Text(keyPath_, name);
  bool ok = false;
  // With "03" stored and value 3, "03" is written back and the file's line stays as it is. ok
  // matters for 0, which toInt also returns for "abc".
  const bool same = stored && stored->toInt(&ok, 10) == value && ok;
  WriteText(name, same ? *stored : QString::number(value));
}

void Key::WriteText(const QString& name, const QString& text) {
  written_ = true;
  if (OpenFile::Write* w = file_.Pending(keyPath_, name))
    w->text = text;
  else
    file_.writes.push_back({keyPath_, name, text});
}

Batch::Batch() : file_(Current()) { ++file_.batches; }

Batch::~Batch() {
  // Batches may nest: only the one that brings the count back to 0 saves.
  if (--file_.batches == 0 && !file_.writes.empty()) SaveWrites(file_);
}

}  // namespace SettingsStore
