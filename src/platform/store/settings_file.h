// The settings file on disk: read without ever blocking, written atomically,
// and written only in place of a regular file or as a new one.
//
// Threads: any; no state.
#pragma once

#include <sys/types.h>

#include <QByteArray>
#include <QString>

namespace SettingsStore {

// Far more than the program's few keys; a larger file is no settings file,
// and none is ever written.
constexpr qsizetype kMaxFileBytes = 1 << 20;

struct LoadedFile {
  enum class State { Absent, Read, Refused };
  State state = State::Absent;
  QByteArray bytes;
  QString refusal;  // why it was not read: it is no regular file, or too large, or unreadable
};

// Follows symbolic links; a FIFO or device is never opened.
LoadedFile LoadFile(const QString& path);

// The system calls a save makes, one per step, each failing as the C library
// does (-1 and errno); tests put failing ones in.
struct SaveCalls {
  int (*open)(const char* path, int flags, mode_t mode);
  ssize_t (*write)(int fd, const void* bytes, size_t size);
  int (*fsync)(int fd);
  int (*close)(int fd);
  int (*rename)(const char* from, const char* to);
};
const SaveCalls& SystemCalls();

// Puts bytes in place of the regular file at path, or of the regular file a
// symbolic link there leads to (in that file's folder, so that the rename is
// atomic); makes the file and its folder when there is none. The bytes go to
// a temporary file beside it, which replaces it only once every byte is on
// disk; a step that fails leaves the file as it was and no temporary file.
// Anything else at path is left as it is. Returns "" when saved, else why not.
QString SaveFile(const QString& path, const QByteArray& bytes,
                 const SaveCalls& calls = SystemCalls());

}  // namespace SettingsStore
