// The file dialog wrapper: one call that prepares, shows and answers the open
// and save dialogs, with or without the song preview pane.
//
// The window's File command:
//   int32_t filterIndex = 0;
//   QString defExt = "*.mid";
//   const QString result = Mdl_Dlg::ShowFileDialog(2, 1, title, LastFolder, LastPlayFile,
//                                                  defExt, filter, filterIndex);
//   if (!result.isEmpty()) Mdl_File::ParseDialogFiles(result, FileList);
//
// Threads: the GUI thread only.
#pragma once

#include <QString>
#include <cstdint>

#include "platform/dialogs/file_dialogs.h"

namespace Mdl_Dlg {

constexpr int32_t kFileBufferSize = 2048;

// The 1-based position of the last ch in text; -1 when there is none, and
// when ch is not one character.
int32_t LastCharPos(const QString& text, const QString& ch);

// Kind: 0 open, 1 save, 2 open with preview, 3 save with preview; any other
// shows nothing and gives "". MultiMode: whether several files may be chosen,
// and whether the result is cut at its first NUL or is the whole file buffer:
//   0: no, cut   1: yes, whole   2: for Kind 0 only; cut for Kind 1, else whole
//   3: for Kind 1 only; cut for Kind 0, else whole   4..255: no, whole
// InitDir "App.Path" and FileName "App.EXEName" stand for the program's folder
// and name and are overwritten with them; DefExt "*.*" takes the pattern of the
// filter at FilterIndex. Gives "" when the user cancels; otherwise the result,
// with FilterIndex set to the filter shown at closing.
QString ShowFileDialog(uint8_t Kind, uint8_t MultiMode, const QString& Title, QString& InitDir,
                       QString& FileName, QString& DefExt, const QString& Filter,
                       int32_t& FilterIndex);

// Qt's file dialogs, the preview ones with the song preview pane.
FileDialogs::DialogLayer& QtDialogs();

// The same over another dialog layer.
QString ShowFileDialog(FileDialogs::DialogLayer& layer, uint8_t Kind, uint8_t MultiMode,
                       const QString& Title, QString& InitDir, QString& FileName, QString& DefExt,
                       const QString& Filter, int32_t& FilterIndex);

}  // namespace Mdl_Dlg
