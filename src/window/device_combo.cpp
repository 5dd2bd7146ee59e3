#include "window/device_combo.h"

#include <QAbstractItemView>
#include <QScrollBar>
#include <algorithm>

void DeviceCombo::showPopup() {
  emit DropDown();
  QComboBox::showPopup();
}

void DeviceCombo::ShowFullNames(const QStringList& fullNames) {
  const QFontMetrics metrics(view()->font());
  int widest = 0;
  for (int k = 0; k < count(); ++k) {
    setItemData(k, fullNames.value(k), Qt::ToolTipRole);
    widest = std::max(widest, metrics.horizontalAdvance(itemText(k)));
  }
  // The entry's own margins and a scroll bar, should the list grow one.
  const int room = 4 * metrics.averageCharWidth() + view()->verticalScrollBar()->sizeHint().width();
  view()->setMinimumWidth(std::max(width(), widest + room));
}
