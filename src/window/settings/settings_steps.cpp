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

}  // namespace

int32_t ReadDeviceChoice(int32_t deviceCount) {
  int32_t choice = deviceCount;
  SettingsStore::Key(SettingsStore::kMainKey).ReadNumber(kDeviceType, choice);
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
  if (lastFolder.isEmpty()) lastFolder = Mdl_File::AppDir();
}

bool ReadStartInTray() {
  int32_t view = 0;
  SettingsStore::Key(SettingsStore::kMainKey).ReadNumber(kWindowView, view);
  return view == 1;
}

void WriteSettings(const QString& lastFolder, const QString& lastPlayFile, int32_t deviceIndex,
                   const QString& deviceName, bool hidden) {
  const SettingsStore::Batch oneWrite;
  {
    SettingsStore::Key path(SettingsStore::kPathKey);
    path.WriteText(kLastPlayFile, lastPlayFile);
    path.WriteText(kLastFolder, lastFolder);
  }
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber(kDeviceType, deviceIndex);
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber(kWindowView, hidden ? 1 : 0);
  SettingsStore::Key(SettingsStore::kMainKey).WriteText(kDeviceName, deviceName);
}

}  // namespace Settings
