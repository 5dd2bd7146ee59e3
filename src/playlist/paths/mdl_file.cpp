/*
 * Turns dialog results, drops and command lines into playlist entries, and answers questions about
 * paths. The dialog and drop parsers build a local list and assign it at the end. Command-line
 * entries also pass through RewriteLongNames, where LongFileName checks each against the disk and
 * expands wildcards in its last part. The program's own folder comes from the running executable,
 * and DialogFolder uses it to recognise a first run.
 */
#include "playlist/paths/mdl_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QUrl>

namespace Mdl_File {

namespace {

constexpr QChar kNul = QChar(0);
constexpr QChar kSlash = QLatin1Char('/');
constexpr QChar kSpace = QLatin1Char(' ');

// The part of text before its first NUL, and in rest the part behind that NUL
// ("" when there is no NUL).
// rest may be text itself.
QString CutAtNull(const QString& text, QString& rest) {
  const qsizetype nul = text.indexOf(kNul);
  // Taken before rest is written, because ParseDialogFiles passes one string as both text and
  // rest.
  QString head = nul < 0 ? text : text.left(nul);
  rest = nul < 0 ? QString() : text.mid(nul + 1);
  return head;
}

bool HasWildcards(const QString& pattern) {
  return pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
}

// '*' matches any run of characters, '?' any one character; case counts.
bool WildcardMatch(QStringView pattern, QStringView name) {
  // starP and starN remember the last '*' and where its run ends in name. On a mismatch that run
  // grows by one character and matching resumes behind the '*'. "*ab" on "aab" fails at the second
  // 'a', restarts there and then matches. Going back to the last '*' alone is enough.
  qsizetype p = 0, n = 0, starP = -1, starN = 0;
  while (n < name.size()) {
    // A '*' is a wildcard even where the name holds a '*' too.
    if (p < pattern.size() && pattern[p] == QLatin1Char('*')) {
      starP = p++;
      starN = n;
    } else if (p < pattern.size() && (pattern[p] == QLatin1Char('?') || pattern[p] == name[n])) {
      ++p, ++n;
    } else if (starP >= 0) {
      p = starP + 1;
      n = ++starN;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == QLatin1Char('*')) ++p;
  // Only '*' may be left over when the name ends, since it also matches nothing.
  return p == pattern.size();
}

// The first name, in code-point order, in folder that pattern matches.
QString FirstMatch(const QString& folder, const QString& pattern) {
  // A bare pattern has an empty folder part, which means the current directory.
  const QDir dir(folder.isEmpty() ? QStringLiteral(".") : folder);
  const QStringList names =
      dir.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
  QString first;
  for (const QString& name : names) {
    // Keeps the smallest match, so the order of entryList does not matter.
    if (WildcardMatch(pattern, name) && (first.isEmpty() || name < first)) first = name;
  }
  return first;
}

}  // namespace

bool IsResourceEntry(const QString& entry) { return entry.startsWith(QLatin1Char('#')); }

QString FilePart(const QString& path) {
  const qsizetype slash = path.lastIndexOf(kSlash);
  return slash < 0 ? QString() : path.mid(slash + 1);
}

QString TrimAtNull(const QString& text) {
  const qsizetype nul = text.indexOf(kNul);
  return nul < 0 ? text : text.left(nul);
}

QString ExePath() {
  // On Linux this link leads to the running executable, whatever the current directory or the
  // command used to start it.
  return QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
}

QString AppDir() {
  QString folder = QFileInfo(ExePath()).absolutePath();
  // The root folder already ends in '/', so it must not get a second one.
  if (!folder.endsWith(kSlash)) folder += kSlash;
  return folder;
}

QString DialogFolder(const QString& lastFolder) {
  if (!lastFolder.isEmpty() && lastFolder != AppDir() && QFileInfo(lastFolder).isDir())
    return lastFolder;
  const QString music = QStandardPaths::writableLocation(QStandardPaths::MusicLocation);
  return QFileInfo(music).isDir() ? music : QDir::homePath();
}

QString DirPart(const QString& path) {
  // Without a '/', lastIndexOf gives -1 and the length becomes 0.
  return path.left(path.lastIndexOf(kSlash) + 1);
}

bool SplitPath(const QString& path, QString& folder, QString& name) {
  const qsizetype slash = path.lastIndexOf(kSlash);
  if (slash < 0) return false;
  // name is written before path is read for folder, so path and name must not be the same string.
  name = path.mid(slash + 1);
  folder = path.left(slash + 1);
  return true;
}

QString LongFileName(const QString& path) {
  const QString pattern = path.mid(path.lastIndexOf(kSlash) + 1);
  if (pattern.isEmpty()) return QString();
  if (HasWildcards(pattern)) return FirstMatch(DirPart(path), pattern);
  const QFileInfo entry(path);
  // exists() follows links, so isSymLink() is needed to accept a link whose target is gone.
  return entry.exists() || entry.isSymLink() ? pattern : QString();
}

bool IsSoundfontName(const QString& path) {
  return path.endsWith(QLatin1String(".sf2"), Qt::CaseInsensitive) ||
         path.endsWith(QLatin1String(".sf3"), Qt::CaseInsensitive);
}

QString SongSoundfont(const QString& songPath) {
  if (IsResourceEntry(songPath)) return QString();
  const QFileInfo song(songPath);
  const QString folder = song.absolutePath() + kSlash;
  const QString names[] = {song.completeBaseName(), QFileInfo(song.absolutePath()).fileName()};
  for (const QString& name : names) {
    // The base name is empty for a file such as ".mid", and the folder name for a song in "/".
    if (name.isEmpty()) continue;
    for (const char* suffix : {".sf2", ".sf3", ".SF2", ".SF3"}) {
      const QString path = folder + name + QLatin1String(suffix);
      if (QFileInfo(path).isFile()) return path;
    }
  }
  return QString();
}

void ListDroppedFiles(const QMimeData& drop, QStringList& list) {
  QStringList names;
  for (const QUrl& url : drop.urls()) {
    // Web addresses and other non-local URLs are passed over; a drop of nothing else leaves list
    // alone.
    if (url.isLocalFile()) names.append(url.toLocalFile());
  }
  if (!names.isEmpty()) list = names;
}

void SplitCommandLine(QString text, QStringList& list) {
  QStringList pieces;
  qsizetype space;
  while ((space = text.indexOf(kSpace)) >= 0) {
    pieces.append(text.left(space));
    text.remove(0, space + 1);
  }
  // The remainder is a piece even when empty, so "a " gives "a" and "".
  pieces.append(text);
  list = pieces;
}

void ParseDialogFiles(const QString& text, QStringList& list) {
  QString folder, tail;
  SplitPath(text, folder, tail);
  // For "/m\0a.mid\0b.mid\0\0" the split leaves "/" and "m\0a.mid…"; this makes folder "/m/" and
  // tail the names. For "/m/a.mid\0\0" folder becomes "/m/a.mid/" and tail a lone NUL, which marks
  // the single-file form.
  folder += CutAtNull(tail, tail) + kSlash;
  QStringList entries;
  if (tail.isEmpty() || tail.front() == kNul) {
    // Takes off the '/' just added, leaving the full path. An empty text ends here too and gives
    // one empty entry, so callers test for a cancelled dialog first.
    entries.append(folder.chopped(1));
  } else {
    while (!tail.isEmpty() && tail.front() != kNul) entries.append(folder + CutAtNull(tail, tail));
  }
  list = entries;
}

void RewriteLongNames(QStringList& list) {
  for (QString& entry : list) {
    if (IsResourceEntry(entry)) continue;
    // An entry that names nothing stays as given, so that its failure names it.
    const QString name = LongFileName(entry);
    if (!name.isEmpty()) entry = DirPart(entry) + name;
  }
}

void ListCommandLineFiles(const QStringList& arguments, QStringList& list) {
  if (arguments.isEmpty()) return;
  list = arguments;
  RewriteLongNames(list);
}

}  // namespace Mdl_File
