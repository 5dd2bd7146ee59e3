/*
 * Builds a submenu whose items share one action group, which keeps a single item checked whether
 * the user picks it or CheckChoice sets it.
 */
#include "window/choice_menu.h"

#include <QActionGroup>
#include <QMenu>

QMenu* AddChoiceMenu(QMenu* parent, const QString& title, const QStringList& texts, int current,
                     std::function<void(int)> chosen) {
  QMenu* menu = parent->addMenu(title);
  auto* group = new QActionGroup(menu);
  for (int i = 0; i < texts.size(); ++i) {
    QAction* item = menu->addAction(texts[i]);
    item->setCheckable(true);
    item->setChecked(i == current);
    group->addAction(item);
    // triggered comes from a user's pick but not from setChecked, which is why CheckChoice can
    // move the mark without calling chosen.
    QObject::connect(item, &QAction::triggered, menu, [chosen, i] { chosen(i); });
  }
  return menu;
}

void CheckChoice(QMenu* menu, int position) {
  const QList<QAction*> items = menu->actions();
  if (position >= 0 && position < items.size()) items[position]->setChecked(true);
}
