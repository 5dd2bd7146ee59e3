#include "window/recent_files.h"

#include <QAction>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QMenu>

namespace RecentFiles {

namespace {

// Wide enough for a name in its folder; a longer path loses its middle,
// where the folders are least telling.
constexpr int kTextWidth = 360;

QString ItemText(const QMenu& menu, const QString& path) {
  QString text = QDir::toNativeSeparators(path);
  const QString home = QDir::homePath() + QLatin1Char('/');
  if (text.startsWith(home)) text = QStringLiteral("~/") + text.mid(home.size());
  text = QFontMetrics(menu.font()).elidedText(text, Qt::ElideMiddle, kTextWidth);
  return text.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no access keys
}

}  // namespace

QStringList WithFile(QStringList files, const QString& path) {
  files.removeAll(path);
  files.prepend(path);
  while (files.size() > kKept) files.removeLast();
  return files;
}

void FillMenu(QMenu& menu, const QStringList& files,
              const std::function<void(const QString&)>& choose) {
  menu.clear();
  menu.setToolTipsVisible(true);
  for (const QString& file : files) {
    QAction* item = menu.addAction(ItemText(menu, file));
    item->setToolTip(file);
    item->setEnabled(QFileInfo(file).isFile());
    QObject::connect(item, &QAction::triggered, &menu, [choose, file] { choose(file); });
  }
  menu.menuAction()->setEnabled(!files.isEmpty());
}

}  // namespace RecentFiles
