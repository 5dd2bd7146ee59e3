#include "window/device_combo.h"

#include <QAbstractItemView>
#include <QLineEdit>
#include <QScrollBar>
#include <algorithm>

// A text set by the program puts the field's cursor, and with it the visible
// part, at its end: "k Synthesizer". The user's own edits keep theirs.
DeviceCombo::DeviceCombo(QWidget* parent, const QFont& face) : QComboBox(parent) {
  setFont(face);
  setEditable(true);
  setInsertPolicy(QComboBox::NoInsert);
  setCompleter(nullptr);
  connect(lineEdit(), &QLineEdit::textChanged, this, [this] {
    if (!lineEdit()->isModified()) lineEdit()->home(false);
  });
  connect(this, &QComboBox::currentIndexChanged, this,
          [this](int k) { setToolTip(itemData(k, Qt::ToolTipRole).toString()); });
}

void DeviceCombo::focusOutEvent(QFocusEvent* e) {
  QComboBox::focusOutEvent(e);
  lineEdit()->home(false);
}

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
  setToolTip(itemData(currentIndex(), Qt::ToolTipRole).toString());
}
