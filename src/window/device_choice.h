// Which entry of the device list stands for a device kept by name.
//
// Threads: any; pure functions.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

// The position of the first entry whose full name is name; otherwise when
// name is empty or no entry has it.
int32_t DevicePosition(const QStringList& fullNames, const QString& name, int32_t otherwise);
