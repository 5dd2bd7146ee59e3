/*
 * Gives a path's last part, or "" for a bare name.
 */
#include "playlist/mdl_file.h"

namespace Mdl_File {

QString FilePart(const QString& path) {
  const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
  return slash < 0 ? QString() : path.mid(slash + 1);
}

}  // namespace Mdl_File
