// The files last played or opened, as the main menu's "Recent Files" lists them.
//
// Threads: the window's thread only.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class QMenu;

namespace RecentFiles {

constexpr int kKept = 10;

// files with path first, once, and no more than kKept of them.
QStringList WithFile(QStringList files, const QString& path);

// The menu's items anew, one per file, newest first; a file that is no longer
// there is shown disabled. choose gets the chosen file.
void FillMenu(QMenu& menu, const QStringList& files, const std::function<void(const QString&)>& choose);

}  // namespace RecentFiles
