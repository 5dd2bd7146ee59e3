// Keys that act anywhere in the window, ahead of whichever control has the
// focus (Space on a focused button pauses rather than presses it). Keys
// without Ctrl yield to one text field while it has the focus, so that typing
// and its own keys work there as in any text field. For an editable list,
// the text field is the list: it holds the focus for its line edit.
//
// Threads: the window's thread only.
#pragma once

#include <QKeySequence>
#include <QList>
#include <QObject>
#include <functional>
#include <vector>

class QAction;
class QWidget;

class WindowKeys final : public QObject {
 public:
  // Both borrowed: the keys live as long as the window.
  WindowKeys(QWidget& window, QWidget& textField);

  void Add(const QList<QKeySequence>& keys, std::function<void()> act);

 private:
  void FocusMoved(QWidget* now);

  QWidget& window_;       // borrowed
  QWidget* textField_;    // borrowed
  std::vector<QAction*> yielding_;  // owned by the window through Qt's parent links
};
