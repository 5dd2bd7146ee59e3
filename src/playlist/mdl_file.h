// Playlist sources and path helpers.
#pragma once

#include <QString>

namespace Mdl_File {

// The part of path behind its last '/': "" when there is none or it ends the path.
QString FilePart(const QString& path);

}  // namespace Mdl_File
