/*
 * Turns the program's dialog request into one DialogRecord, runs it on a dialog layer and hands
 * back the chosen text. The placeholder arguments are resolved first, since the file buffer is
 * built from the resolved name and extension. Kind picks the dialog, and together with MultiMode
 * decides on multiple selection and on cutting the result. The short overload supplies the shared
 * Qt layer; the other takes any layer, so the logic runs without Qt's dialogs.
 */
#include "playlist/dialog/mdl_dlg.h"

#include <QFileInfo>

#include "playlist/paths/mdl_file.h"
#include "playlist/dialog/song_preview.h"

namespace Mdl_Dlg {

namespace {

using namespace FileDialogs;

constexpr QChar kNul = QChar(0);
constexpr uint32_t kAlwaysFlags =
    OFN_OVERWRITEPROMPT | OFN_HIDEREADONLY | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_LONGNAMES;

struct MultiRule {
  bool allow;  // OFN_ALLOWMULTISELECT
  bool cut;    // the result is cut at its first NUL
};

MultiRule MultiRuleFor(uint8_t kind, uint8_t multiMode) {
  switch (multiMode) {
    case 0: return {false, true};
    case 1: return {true, false};
    // Kinds 2 and 3 match neither test here or in mode 3, so they get a single choice and the
    // whole buffer.
    case 2: return {kind == 0, kind == 1};
    case 3: return {kind == 1, kind == 0};
    default: return {false, false};
  }
}

// The program's folder as the dialog takes it: no '/' behind it, except "/".
QString ProgramFolder() {
  const QString folder = Mdl_File::AppDir();
  return folder.size() > 1 ? folder.chopped(1) : folder;
}

// The 1-based position of the first NUL in filter behind its first s characters;
// 0 when there is none.
qsizetype Skip(const QString& filter, qsizetype s) {
  // The count includes the NUL, so adding it to s lands on the next piece. A missing NUL adds 0
  // and leaves s where it is.
  const qsizetype nul = filter.indexOf(kNul, s);
  return nul < 0 ? 0 : nul - s + 1;
}

// The pattern of the filter at filterIndex; "" for "*.*".
QString PatternAt(const QString& filter, int32_t filterIndex) {
  // The filter alternates description and pattern, each ended by a NUL. For
  // "MIDI\0*.mid\0All\0*.*\0" and index 2, s goes 0, 5, 11 over the first pair, then 15 over
  // "All", where "*.*" starts and gives "". An index of 0 or below reads the first pattern, as 1
  // does.
  qsizetype s = 0;
  for (int32_t n = filterIndex - 1; n >= 1; --n) {
    s += Skip(filter, s);
    s += Skip(filter, s);
  }
  s += Skip(filter, s);
  const QString pattern = Mdl_File::TrimAtNull(filter.mid(s));
  return pattern == QStringLiteral("*.*") ? QString() : pattern;
}

// The file buffer with the initial name, padded with blanks; all NUL without
// a default extension.
QString FileBuffer(uint8_t kind, const QString& fileName, const QString& defExt) {
  if (defExt.isEmpty()) return QString(kFileBufferSize, kNul);
  // Drops the '*' of a pattern: "*.mid" becomes ".mid".
  const QString extension = defExt.mid(1);
  const int32_t period = LastCharPos(fileName, QStringLiteral("."));
  QString name = fileName;
  if (period < 0) {
    name = fileName + extension;
  } else if (kind == 1) {
    // period is 1-based, so period - 1 characters stand before the dot: "song.kar" has period 5,
    // keeps "song" and becomes "song.mid". Other kinds keep an extension that is already there.
    name = fileName.left(period - 1) + extension;
  }
  name.truncate(kFileBufferSize);
  return name.leftJustified(kFileBufferSize, QLatin1Char(' '));
}

bool RunKind(DialogLayer& layer, uint8_t kind, DialogRecord& record) {
  switch (kind) {
    case 0: return layer.GetOpenFileName(record);
    case 1: return layer.GetSaveFileName(record);
    case 2: return layer.GetOpenFileNamePreview(record);
    default: return layer.GetSaveFileNamePreview(record);
  }
}

}  // namespace

int32_t LastCharPos(const QString& text, const QString& ch) {
  if (ch.size() != 1) return -1;
  const qsizetype at = text.lastIndexOf(ch.front());
  return at < 0 ? -1 : static_cast<int32_t>(at + 1);
}

DialogLayer& QtDialogs() {
  // Built on the first call and kept for the run; calls without a layer of their own share it.
  static QtDialogLayer layer(SongPreview::AttachPane);
  return layer;
}

QString ShowFileDialog(uint8_t Kind, uint8_t MultiMode, const QString& Title, QString& InitDir,
                       QString& FileName, QString& DefExt, const QString& Filter,
                       int32_t& FilterIndex) {
  return ShowFileDialog(QtDialogs(), Kind, MultiMode, Title, InitDir, FileName, DefExt, Filter,
                        FilterIndex);
}

QString ShowFileDialog(DialogLayer& layer, uint8_t Kind, uint8_t MultiMode, const QString& Title,
                       QString& InitDir, QString& FileName, QString& DefExt, const QString& Filter,
                       int32_t& FilterIndex) {
  if (InitDir == QStringLiteral("App.Path")) InitDir = ProgramFolder();
  if (FileName == QStringLiteral("App.EXEName"))
    FileName = QFileInfo(Mdl_File::ExePath()).completeBaseName();
  if (DefExt == QStringLiteral("*.*")) DefExt = PatternAt(Filter, FilterIndex);
  // Comes after the placeholders, so InitDir, FileName and DefExt may be overwritten even when
  // nothing is shown.
  if (Kind > 3) return QString();

  const MultiRule rule = MultiRuleFor(Kind, MultiMode);
  DialogRecord record;
  record.Filter = Filter;
  record.FilterIndex = FilterIndex;
  record.File = FileBuffer(Kind, FileName, DefExt);
  record.MaxFile = kFileBufferSize - 1;
  record.InitialDir = InitDir;
  record.Title = Title;
  record.Flags = kAlwaysFlags | (Kind == 0 ? OFN_FILEMUSTEXIST : 0) |
                 (rule.allow ? OFN_ALLOWMULTISELECT : 0);
  record.DefExt = DefExt;
  // Returning here leaves the caller's FilterIndex as it was.
  if (!RunKind(layer, Kind, record)) return QString();

  FilterIndex = record.FilterIndex;
  return rule.cut ? Mdl_File::TrimAtNull(record.File) : record.File;
}

}  // namespace Mdl_Dlg
