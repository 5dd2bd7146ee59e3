// Texts through the path helpers and the playlist sources. Each helper's
// result must keep the relations that define it: DirPart and FilePart
// rebuild the path, SplitCommandLine's pieces joined by spaces give the text
// back, ParseDialogFiles gives at least one entry and reads a dialog's buffer
// right, LongFileName finds what a plain wildcard matcher finds.
#include <QDir>
#include <QTemporaryDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "playlist/paths/mdl_file.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_paths: %s\n", what);
  std::abort();
}

void Check(bool ok, const char* what) {
  if (!ok) Fail(what);
}

// The same pieces as a dialog would give them: the first one as the folder (or
// the one full path), the others, where they hold no '/', as the names.
void CheckDialogShape(const QString& text) {
  const QChar nul(0);
  QStringList pieces = text.split(nul, Qt::SkipEmptyParts);
  if (pieces.isEmpty() || !pieces.front().contains(QLatin1Char('/'))) return;
  const QString folder = pieces.takeFirst();
  QStringList names;
  for (const QString& piece : pieces) {
    if (!piece.contains(QLatin1Char('/'))) names.append(piece);
  }
  QStringList expected;
  QString buffer = folder + nul;
  for (const QString& name : names) {
    buffer += name + nul;
    expected.append(folder + QLatin1Char('/') + name);
  }
  if (names.isEmpty()) expected.append(folder);
  buffer += nul;
  QStringList list;
  Mdl_File::ParseDialogFiles(buffer, list);
  Check(list == expected, "ParseDialogFiles of a dialog's buffer");
}

// '*' any run of characters, '?' any one, everything else itself: the plain
// table of which prefix of the pattern matches which prefix of the name, one
// row at a time (row[n]: the pattern so far matches the name's first n).
bool Matches(const QString& pattern, const QString& name) {
  std::vector<char> row(name.size() + 1, 0);
  row[0] = 1;
  for (const QChar c : pattern) {
    if (c == QLatin1Char('*')) {
      for (qsizetype n = 1; n <= name.size(); ++n) row[n] = row[n] || row[n - 1];
    } else {
      for (qsizetype n = name.size(); n > 0; --n)
        row[n] = row[n - 1] && (c == QLatin1Char('?') || c == name[n - 1]);
      row[0] = 0;
    }
  }
  return row[name.size()];
}

// A folder of a few names; LongFileName of a pattern in it is the first
// name, in code-point order, that the pattern matches.
void CheckLongFileName(const QString& text) {
  static const QTemporaryDir made;  // removed at the process's end
  static const QString folder = [] {
    for (const char* name : {"a.mid", "ab.MID", "b a.mid", "song?.mid", "x*y", "zz"}) {
      QFile(made.filePath(QLatin1String(name))).open(QIODevice::WriteOnly);
    }
    return made.path();
  }();
  static const QStringList names = QDir(folder).entryList(QDir::Files);
  QString pattern = text.left(24);
  pattern.remove(QLatin1Char('/')).remove(QChar(0));
  if (pattern.isEmpty() || pattern == QLatin1String(".") || pattern == QLatin1String("..")) return;
  QString first;
  for (const QString& name : names) {
    if (Matches(pattern, name) && (first.isEmpty() || name < first)) first = name;
  }
  const bool wild = pattern.contains(QLatin1Char('*')) || pattern.contains(QLatin1Char('?'));
  const QString expected = wild ? first : (QFileInfo::exists(folder + '/' + pattern) ? pattern : QString());
  Check(Mdl_File::LongFileName(folder + QLatin1Char('/') + pattern) == expected, "LongFileName");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Two bytes a character, so that NULs, surrogates and every other code unit occur.
  const QString text(reinterpret_cast<const QChar*>(data), static_cast<qsizetype>(size / 2));

  const QString dir = Mdl_File::DirPart(text);
  Check(dir + Mdl_File::FilePart(text) == text || dir.isEmpty(), "DirPart + FilePart");
  Check(dir.isEmpty() || dir.endsWith(QLatin1Char('/')), "DirPart ends in a slash");
  QString folder = QStringLiteral("kept"), name = QStringLiteral("kept");
  if (Mdl_File::SplitPath(text, folder, name)) {
    Check(folder == dir && folder + name == text, "SplitPath parts");
  } else {
    Check(dir.isEmpty() && folder == QLatin1String("kept") && name == QLatin1String("kept"),
          "SplitPath left its variables");
  }
  const QString trimmed = Mdl_File::TrimAtNull(text);
  Check(!trimmed.contains(QChar(0)) && text.startsWith(trimmed), "TrimAtNull");

  QStringList list{QStringLiteral("old")};
  Mdl_File::SplitCommandLine(text, list);
  Check(list.join(QLatin1Char(' ')) == text, "SplitCommandLine pieces");
  Check(list.size() == text.count(QLatin1Char(' ')) + 1, "SplitCommandLine count");

  list = QStringList{QStringLiteral("old")};
  Mdl_File::ParseDialogFiles(text, list);
  Check(!list.isEmpty() && list != QStringList{QStringLiteral("old")}, "ParseDialogFiles replaces the list");
  CheckDialogShape(text);
  CheckLongFileName(text);
  return 0;
}
