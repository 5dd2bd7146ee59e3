// Threads: the window's thread only.
#include "window/window_keys.h"

#include <QAction>
#include <QApplication>
#include <QWidget>

WindowKeys::WindowKeys(QWidget& window, QWidget& textField)
    : QObject(&window), window_(window), textField_(&textField) {
  connect(qApp, &QApplication::focusChanged, this,
          [this](QWidget*, QWidget* now) { FocusMoved(now); });
}

void WindowKeys::Add(const QList<QKeySequence>& keys, std::function<void()> act) {
  auto* action = new QAction(&window_);
  action->setShortcuts(keys);
  action->setShortcutContext(Qt::WindowShortcut);
  connect(action, &QAction::triggered, this, [act = std::move(act)] { act(); });
  window_.addAction(action);
  // The first key sequence decides for the whole set: if it has no Ctrl, the action yields to the
  // text field with all its keys.
  if (!keys.isEmpty() && !(keys.front()[0].keyboardModifiers() & Qt::ControlModifier)) {
    yielding_.push_back(action);
    // FocusMoved hears only of later changes, so a key added while the text field has the focus
    // must start disabled.
    action->setEnabled(QApplication::focusWidget() != textField_);
  }
}

void WindowKeys::FocusMoved(QWidget* now) {
  for (QAction* action : yielding_) action->setEnabled(now != textField_);
}
