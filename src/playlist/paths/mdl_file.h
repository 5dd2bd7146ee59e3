// Playlist sources and path helpers.
//
// Paths use '/' as their separator. None of these routines keeps state, reports
// an error or shows a message; each gives a result for every input.
//
// The three playlist sources replace the whole list they are given:
//   ParseDialogFiles(result, FileList)       the file dialog's whole buffer
//   ListDroppedFiles(*event->mimeData(), FileList)   a drop onto the window
//   ListCommandLineFiles(arguments, FileList)        the program's arguments
#pragma once

#include <QMimeData>
#include <QString>
#include <QStringList>

namespace Mdl_File {

// True when entry names one of the program's own songs ("#" and a number)
// rather than a file.
bool IsResourceEntry(const QString& entry);

// The part of path behind its last '/': "" when there is none or it ends the path.
QString FilePart(const QString& path);

// The text before its first NUL; the whole text when it holds none.
QString TrimAtNull(const QString& text);

// The full path of the program's executable file ("" when the system cannot tell).
QString ExePath();

// The folder of the program's executable file, ending in one '/'.
QString AppDir();

// The folder the file dialog opens in: lastFolder, the one last chosen, unless
// it is the program's own (the first run's) or gone; then the user's music
// folder, else the home folder.
QString DialogFolder(const QString& lastFolder);

// The text up to and including its last '/'; "" when it holds none.
QString DirPart(const QString& path);

// Splits path at its last '/': folder gets the part up to and including it, name
// the rest. Gives false and leaves both untouched when path holds no '/'.
bool SplitPath(const QString& path, QString& folder, QString& name);

// The name (last part only) of the first entry that a search for path finds; the
// last part may hold the wildcards '*' and '?', which match within the folder
// part only. "" when nothing matches.
QString LongFileName(const QString& path);

// True when path's name ends in .sf2 or .sf3, in any case: a soundfont's.
bool IsSoundfontName(const QString& path);

// The song's own soundfont: the file beside it with its base name (song.sf2,
// then song.sf3, for song.mid), else the one named after its folder
// (Folder/Folder.sf2, then .sf3); each suffix in small letters, then in
// capitals. "" when there is none, and for one of the program's own songs.
QString SongSoundfont(const QString& songPath);

// list := the local file names the drop carries, in the drop's order. A drop that
// carries no file names leaves list as it was.
void ListDroppedFiles(const QMimeData& drop, QStringList& list);

// list := the pieces of text between single spaces; no quoting, so two spaces
// in a row give an empty piece, and "" gives one empty piece.
void SplitCommandLine(QString text, QStringList& list);

// list := the paths in the file dialog's whole buffer: either the folder, a NUL,
// each name followed by a NUL, and one more NUL; or one full path and two NULs.
void ParseDialogFiles(const QString& text, QStringList& list);

// Each entry := its folder part followed by LongFileName of it; a resource
// entry, and one that names nothing that exists, stay as they are.
void RewriteLongNames(QStringList& list);

// When arguments is not empty: list := arguments, each one playlist entry (the
// shell has split and unquoted them), rewritten by RewriteLongNames.
void ListCommandLineFiles(const QStringList& arguments, QStringList& list);

}  // namespace Mdl_File
