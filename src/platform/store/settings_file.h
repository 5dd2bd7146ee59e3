// The settings file on disk: read without ever blocking, written atomically,
// and written only in place of a regular file or as a new one.
//
// Threads: any; no state.
#pragma once

#include <QByteArray>
#include <QString>

namespace SettingsStore {

struct LoadedFile {
  enum class State { Absent, Read, Refused };
  State state = State::Absent;
  QByteArray bytes;
  QString refusal;  // why it was not read: it is no regular file, or too large, or unreadable
};

// Follows symbolic links; a FIFO or device is never opened.
LoadedFile LoadFile(const QString& path);

// Puts bytes in place of the regular file at path, or of the regular file a
// symbolic link there leads to (in that file's folder, so that the rename is
// atomic); makes the file and its folder when there is none. With backup, its
// bytes are first kept at path + ".bak". Anything else at path is left as it
// is. Returns "" when saved, else why not.
QString SaveFile(const QString& path, const QByteArray& bytes, const QByteArray* backup = nullptr);

}  // namespace SettingsStore
