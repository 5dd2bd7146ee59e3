/*
 * Finds a device name by exact match, with a fallback position for misses.
 */
#include "window/device_choice.h"

int32_t DevicePosition(const QStringList& fullNames, const QString& name, int32_t otherwise) {
  if (name.isEmpty()) return otherwise;
  const qsizetype at = fullNames.indexOf(name);
  return at < 0 ? otherwise : static_cast<int32_t>(at);
}
