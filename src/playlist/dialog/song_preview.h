// The preview pane of the file dialogs: the summary of the highlighted file.
//
// Threads: the GUI thread only.
#pragma once

#include <QString>

class QFileDialog;

namespace SongPreview {

// The pane's text for the file at path ("" for a folder or nothing).
QString DescribeSong(const QString& path);

// Adds the pane at the right of a (non-native) dialog; it follows the highlight.
void AttachPane(QFileDialog& dialog);

}  // namespace SongPreview
