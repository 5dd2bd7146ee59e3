// The globals the engine, the window and the playlist sources share. Owned by
// no module; they live for the whole run and are touched on the engine's
// (window's) thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <cstdint>

inline QStringList FileList;     // the playlist: full paths, or "#" and a resource number
inline int32_t FileIndex = 0;    // current entry of FileList
inline bool NextPending = false; // start FileList(FileIndex) at the next buffer completion
inline int32_t DeviceIndex = 0;  // position in the device list: 0 is the mapper, k is device k-1
inline QString ScrollText;       // the info text the marquee scrolls
