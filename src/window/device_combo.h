// The device list's combo box, whose text field can be edited: it says when
// its drop-down is about to open, so that the list can be read again first,
// shows each entry's full name as its tooltip (the chosen one's on the field),
// and a name from its beginning whenever the user is not typing in it.
//
// Threads: the window's thread only.
#pragma once

#include <QComboBox>
#include <QStringList>

class QFocusEvent;

class DeviceCombo final : public QComboBox {
  Q_OBJECT

 public:
  // face: the field's, in place before the field lays out its first text.
  DeviceCombo(QWidget* parent, const QFont& face);

  void showPopup() override;

  // Entry k's tooltip becomes fullNames[k], and the drop-down is made wide
  // enough for the longest entry.
  void ShowFullNames(const QStringList& fullNames);

 protected:
  void focusOutEvent(QFocusEvent* e) override;

 signals:
  // Before the drop-down opens; the entries may change in the handler.
  void DropDown();
};
