/*
 * Runs Qt's file dialog from a DialogRecord and writes the user's choice back into it. The public
 * methods differ only in direction, pane and the name used in messages; they all go through
 * RunDialog, which builds a CheckedDialog, lets Configure apply the record, calls the pane
 * function and then blocks in exec. On acceptance Answer joins the paths with NULs, and the record
 * is changed only once that text is known to fit.
 */
#include "platform/dialogs/file_dialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QStringList>
#include <cstdio>


namespace FileDialogs {

namespace {

constexpr QChar kNul = QChar(0);

// Qt's form of the filters: "description (pattern pattern)".
QStringList ToNameFilters(const QString& filter) {
  QStringList filters;
  const QStringList parts = filter.split(kNul);
  // Walks description and pattern in pairs, so a last piece without a partner is dropped. "Songs",
  // NUL, "*.mid;*.rmi", NUL, NUL splits into two texts and two empty pieces: the first pair
  // becomes "Songs (*.mid *.rmi)", the empty pair ends the list.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    if (parts[i].isEmpty() && parts[i + 1].isEmpty()) break;  // the filter list's end
    QString patterns = parts[i + 1];
    patterns.replace(QLatin1Char(';'), QLatin1Char(' '));
    filters.append(parts[i] + QStringLiteral(" (") + patterns + QLatin1Char(')'));
  }
  return filters;
}

// The name the dialog opens with: the buffer up to its first NUL, without the
// blanks that pad it.
QString InitialName(const QString& buffer) {
  QString name = buffer.section(kNul, 0, 0);
  while (name.endsWith(QLatin1Char(' '))) name.chop(1);
  return name;
}

// The answer in the buffer's form (see the header).
QString Answer(const QStringList& paths, bool multi) {
  if (paths.size() == 1) return paths.front() + kNul + (multi ? QString(kNul) : QString());
  const QDir folder = QFileInfo(paths.front()).absoluteDir();
  QString answer = folder.absolutePath() + kNul;
  // Names are relative to the first path's folder: /m/a.mid and /m/b.mid give /m, NUL, a.mid, NUL,
  // b.mid, NUL, and the return adds the closing NUL.
  for (const QString& path : paths) answer += folder.relativeFilePath(path) + kNul;
  return answer + kNul;
}

// Qt's dialog takes a typed path whose folder does not exist;
// OFN_PATHMUSTEXIST refuses it. The dialog belongs to the window in front and
// stays on top as the player's window does, or it would open under it.
class CheckedDialog : public QFileDialog {
 public:
  explicit CheckedDialog(const DialogRecord& record)
      : QFileDialog(QApplication::activeWindow(), record.Title, record.InitialDir),
        pathMustExist_(record.Flags & OFN_PATHMUSTEXIST) {
    setWindowFlag(Qt::WindowStaysOnTopHint);
  }

  void accept() override {
    for (const QString& path : selectedFiles()) {
      if (pathMustExist_ && !QFileInfo(path).absoluteDir().exists()) {
        QMessageBox::warning(this, windowTitle(),
                             QStringLiteral("フォルダが見つかりません。\n") + path);
        // Returning without the base call keeps the dialog open for another try.
        return;
      }
    }
    QFileDialog::accept();
  }

 private:
  bool pathMustExist_;
};

void Configure(QFileDialog& dialog, const DialogRecord& record, bool save) {
  // The preview pane goes into the grid layout of Qt's own dialog, so this must be set before the
  // pane function runs.
  dialog.setOption(QFileDialog::DontUseNativeDialog);
  dialog.setOption(QFileDialog::DontConfirmOverwrite, !(record.Flags & OFN_OVERWRITEPROMPT));
  dialog.setAcceptMode(save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  if (save) {
    dialog.setFileMode(QFileDialog::AnyFile);
  } else if (record.Flags & OFN_ALLOWMULTISELECT) {
    dialog.setFileMode(QFileDialog::ExistingFiles);  // Qt's several-file mode
  } else {
    dialog.setFileMode(record.Flags & OFN_FILEMUSTEXIST ? QFileDialog::ExistingFile
                                                        : QFileDialog::AnyFile);
  }
  const QStringList filters = ToNameFilters(record.Filter);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    // 0 and below fall back to the first filter; an index past the list selects nothing and leaves
    // Qt's own choice.
    const qsizetype index = record.FilterIndex >= 1 ? record.FilterIndex - 1 : 0;
    if (index < filters.size()) dialog.selectNameFilter(filters[index]);
  }
  // Drops the star: "*.mid" becomes ".mid", whose leading dot Qt removes itself.
  if (!record.DefExt.isEmpty()) dialog.setDefaultSuffix(record.DefExt.mid(1));
  const QString name = InitialName(record.File);
  if (!name.isEmpty()) dialog.selectFile(name);
}

bool RunDialog(DialogRecord& record, bool save, PreviewPane pane, const char* function) {
  CheckedDialog dialog(record);
  Configure(dialog, record, save);
  if (pane) pane(dialog);
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return false;

  const QString answer = Answer(dialog.selectedFiles(), record.Flags & OFN_ALLOWMULTISELECT);
  // The count includes the NULs. Both limits matter: past File's real size, replace would lengthen
  // the buffer instead of overwriting its start.
  if (answer.size() > record.MaxFile || answer.size() > record.File.size()) {
    std::fprintf(stderr, "FileDialogs::%s: the choice takes %lld characters, the buffer %d\n",
                 function, static_cast<long long>(answer.size()), record.MaxFile);
    return false;
  }
  record.File.replace(0, answer.size(), answer);
  // Back to the 1-based form; a filter that is not found gives -1 and leaves FilterIndex alone.
  const qsizetype shown = ToNameFilters(record.Filter).indexOf(dialog.selectedNameFilter());
  if (shown >= 0) record.FilterIndex = static_cast<int32_t>(shown + 1);
  return true;
}

}  // namespace

bool QtDialogLayer::GetOpenFileName(DialogRecord& r) {
  return RunDialog(r, false, nullptr, "GetOpenFileName");
}

bool QtDialogLayer::GetSaveFileName(DialogRecord& r) {
  return RunDialog(r, true, nullptr, "GetSaveFileName");
}

bool QtDialogLayer::GetOpenFileNamePreview(DialogRecord& r) {
  return RunDialog(r, false, pane_, "GetOpenFileNamePreview");
}

bool QtDialogLayer::GetSaveFileNamePreview(DialogRecord& r) {
  return RunDialog(r, true, pane_, "GetSaveFileNamePreview");
}

}  // namespace FileDialogs
