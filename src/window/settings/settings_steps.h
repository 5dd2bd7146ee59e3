// The window's settings steps at start-up and shut-down, over the store.
//
//   Start-up, in this order:
//     DeviceIndex = the position of Settings::ReadDeviceName() in the list, else
//                   Settings::ReadDeviceChoice(deviceCount);  // then select it in Cmb_Dev
//     Settings::ReadLastFile(LastFolder, LastPlayFile);          // FileList = {LastFolder + LastPlayFile}
//     const bool tray = Settings::ReadStartInTray();
//     const Settings::Playback playback = Settings::ReadPlayback();
//   Shut-down:
//     Settings::WriteSettings(LastFolder, LastPlayFile, DeviceIndex,
//                             the full name of the device at DeviceIndex, isHidden(), playback);
//
// Threads: the window's thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

namespace Settings {

// DeviceType from the main key, as a position in the device list of
// deviceCount output devices plus the mapper: deviceCount when it is missing,
// 0 (the mapper) when it lies outside 0..deviceCount.
int32_t ReadDeviceChoice(int32_t deviceCount);

// DeviceName from the main key: the full name of the device last used; ""
// when missing (files written before it was kept).
QString ReadDeviceName();

// LastPlayFile, then LastFolder, from the Path key; each "" when missing, and
// cut at its first NUL. An empty folder becomes Mdl_File::AppDir().
void ReadLastFile(QString& lastFolder, QString& lastPlayFile);

// True when WindowView in the main key is 1: start hidden in the tray.
bool ReadStartInTray();

// The [Playback] key: how the list plays. Texts as stored; the window
// takes what it knows of them, the default for any other.
struct Playback {
  QString reset = QStringLiteral("none");  // Reset: none, gm, gs, xg
};
Playback ReadPlayback();

// The Path key's texts, then DeviceType, WindowView (1 when hidden, else 0)
// and DeviceName, and of playback the values that differ from what the file
// gives now (so that a user's file gets no section it never needed), in one
// write of the file.
void WriteSettings(const QString& lastFolder, const QString& lastPlayFile, int32_t deviceIndex,
                   const QString& deviceName, bool hidden, const Playback& playback = {});

// A check item of the main menu, stored as 1 (on) or 0 under name in the
// key keyPath; fallback when missing or neither.
bool ReadSwitch(const QString& keyPath, const QString& name, bool fallback);
void WriteSwitch(const QString& keyPath, const QString& name, bool on);

// A choice of the main menu, stored as its text under name in the key
// keyPath; "" when missing.
QString ReadChoice(const QString& keyPath, const QString& name);
void WriteChoice(const QString& keyPath, const QString& name, const QString& text);

// LoopCount from the Playback key: the passes of a song's loop in a playlist
// of several, 1..99; 2 when missing or outside.
int32_t ReadLoopCount();

// [Synth] Soundfont: the soundfont the user chose in the window.
void WriteSoundfont(const QString& path);

// The files last played or opened, newest first: File1..File10 of the
// Recent key, the empty ones skipped.
QStringList ReadRecentFiles();
// files as File1.., the slots past its end emptied, in one write of the file.
void WriteRecentFiles(const QStringList& files);

}  // namespace Settings
