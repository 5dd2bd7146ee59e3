// The device list's combo box: it says when its drop-down is about to open,
// so that the list can be read again first, and shows each entry's full name.
//
// Threads: the window's thread only.
#pragma once

#include <QComboBox>
#include <QStringList>

class DeviceCombo final : public QComboBox {
  Q_OBJECT

 public:
  using QComboBox::QComboBox;

  void showPopup() override;

  // Entry k's tooltip becomes fullNames[k], and the drop-down is made wide
  // enough for the longest entry.
  void ShowFullNames(const QStringList& fullNames);

 signals:
  // Before the drop-down opens; the entries may change in the handler.
  void DropDown();
};
