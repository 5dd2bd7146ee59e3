/*
 * Carries the window's settings between memory and the settings store, one short step per
 * function, with no state kept here between calls. A reader fills its variable with the fallback
 * first and lets the store overwrite it, so a missing value needs no separate test; numbers are
 * then checked against their range. The writers store what they are given, apart from the playback
 * values, which are compared with the stored ones first. WriteSettings gathers the shut-down steps
 * under one batch.
 */
#include "window/settings/settings_steps.h"

#include "platform/store/settings_store.h"
#include "playlist/paths/mdl_file.h"

namespace Settings {

namespace {

const QString kDeviceType = QStringLiteral("DeviceType");
const QString kDeviceName = QStringLiteral("DeviceName");
const QString kWindowView = QStringLiteral("WindowView");
const QString kLastPlayFile = QStringLiteral("LastPlayFile");
const QString kLastFolder = QStringLiteral("LastFolder");
const QString kRecentKey = QStringLiteral("Recent");
constexpr int kRecentSlots = 10;

// Slots count from 0 in the code and from 1 in the file: i = 0 is File1, i = 9 is File10.
QString RecentSlot(int i) { return QStringLiteral("File") + QString::number(i + 1); }

const QString kPlaybackKey = QStringLiteral("Playback");
const QString kReset = QStringLiteral("Reset");

// Compares with what ReadPlayback gives now, where a missing Reset reads as "none". So "none" is
// not written to a file without the value, but it is written over a stored "gm".
void WritePlayback(const Playback& playback) {
  const Playback stored = ReadPlayback();
  SettingsStore::Key key(kPlaybackKey);
  if (playback.reset != stored.reset) key.WriteText(kReset, playback.reset);
}

}  // namespace

int32_t ReadDeviceChoice(int32_t deviceCount) {
  int32_t choice = deviceCount;
  SettingsStore::Key(SettingsStore::kMainKey).ReadNumber(kDeviceType, choice);
  // The mapper at 0 makes deviceCount itself a valid position: with 3 devices, 3 is kept, while 4
  // and -1 become 0.
  return choice < 0 || choice > deviceCount ? 0 : choice;
}

QString ReadDeviceName() {
  QString name;
  SettingsStore::Key(SettingsStore::kMainKey).ReadText(kDeviceName, name);
  return name;
}

void ReadLastFile(QString& lastFolder, QString& lastPlayFile) {
  lastPlayFile.clear();
  lastFolder.clear();
  const SettingsStore::Key path(SettingsStore::kPathKey);
  path.ReadText(kLastPlayFile, lastPlayFile);
  path.ReadText(kLastFolder, lastFolder);
  lastPlayFile = Mdl_File::TrimAtNull(lastPlayFile);
  lastFolder = Mdl_File::TrimAtNull(lastFolder);
  // Tested after the cut, so that a folder text beginning with a NUL also falls back to the
  // program's folder.
  if (lastFolder.isEmpty()) lastFolder = Mdl_File::AppDir();
}

bool ReadStartInTray() {
  int32_t view = 0;
  SettingsStore::Key(SettingsStore::kMainKey).ReadNumber(kWindowView, view);
  return view == 1;
}

Playback ReadPlayback() {
  Playback playback;
  const SettingsStore::Key key(kPlaybackKey);
  key.ReadText(kReset, playback.reset);
  return playback;
}

bool ReadSwitch(const QString& keyPath, const QString& name, bool fallback) {
  int32_t value = fallback ? 1 : 0;
  SettingsStore::Key(keyPath).ReadNumber(name, value);
  // A number other than 0 and 1, say 7, counts as no answer and gives the fallback, not "on".
  return value == 0 || value == 1 ? value == 1 : fallback;
}

void WriteSwitch(const QString& keyPath, const QString& name, bool on) {
  SettingsStore::Key(keyPath).WriteNumber(name, on ? 1 : 0);
}

QString ReadChoice(const QString& keyPath, const QString& name) {
  QString text;
  SettingsStore::Key(keyPath).ReadText(name, text);
  return text;
}

void WriteChoice(const QString& keyPath, const QString& name, const QString& text) {
  SettingsStore::Key(keyPath).WriteText(name, text);
}

int32_t ReadLoopCount() {
  int32_t count = 2;
  SettingsStore::Key(QStringLiteral("Playback")).ReadNumber(QStringLiteral("LoopCount"), count);
  return count < 1 || count > 99 ? 2 : count;
}

QStringList ReadRecentFiles() {
  QStringList files;
  const SettingsStore::Key recent(kRecentKey);
  for (int i = 0; i < kRecentSlots; ++i) {
    QString file;
    recent.ReadText(RecentSlot(i), file);
    // Gaps close up: with only File1 and File3 filled, the list has two entries.
    if (!file.isEmpty()) files.append(file);
  }
  return files;
}

void WriteSoundfont(const QString& path) {
  SettingsStore::Key(QStringLiteral("Synth")).WriteText(QStringLiteral("Soundfont"), path);
}

void WriteRecentFiles(const QStringList& files) {
  SettingsStore::Key recent(kRecentKey);
  // value(i) gives an empty text past the end of the list, which clears slots left from a longer
  // one. Entries after the tenth are not stored.
  for (int i = 0; i < kRecentSlots; ++i) recent.WriteText(RecentSlot(i), files.value(i));
}

void WriteSettings(const QString& lastFolder, const QString& lastPlayFile, int32_t deviceIndex,
                   const QString& deviceName, bool hidden, const Playback& playback) {
  // Must be a named object that lives to the end of the function: it holds the writes of all the
  // keys below, WritePlayback's included, together as one.
  const SettingsStore::Batch oneWrite;
  {
    SettingsStore::Key path(SettingsStore::kPathKey);
    path.WriteText(kLastPlayFile, lastPlayFile);
    path.WriteText(kLastFolder, lastFolder);
  }
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber(kDeviceType, deviceIndex);
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber(kWindowView, hidden ? 1 : 0);
  SettingsStore::Key(SettingsStore::kMainKey).WriteText(kDeviceName, deviceName);
  WritePlayback(playback);
}

}  // namespace Settings
