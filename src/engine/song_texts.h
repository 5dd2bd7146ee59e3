// Song texts as the window and the tray show them: on one line, and the
// song's title.
#pragma once

#include <QByteArray>
#include <QString>
#include <optional>

#include "platform/text/legacy_text.h"

namespace Mdl_Midi {

// The text with each run of control characters (CR, LF, tab and the others
// below 0x20) turned into one space, so that it stays on one line.
QString OneLine(const QString& text);

// The first track's name (meta event 0x03), decoded in the song's encoding;
// nothing when it has none before its end or a fault.
std::optional<QString> TrackName(const QByteArray& song, const Text::SongEncoding& encoding);

// The song's title: its first track's name (TrackName) on one line; else the
// file name of path (for a resource entry "#n", the entry itself).
QString SongTitle(const std::optional<QString>& trackName, const QString& path);

}  // namespace Mdl_Midi
