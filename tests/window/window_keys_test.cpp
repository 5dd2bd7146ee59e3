// Window-wide keys on real widgets (offscreen): ahead of a focused button or
// slider, behind the device list's text field unless they carry Ctrl.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>
#include <QWidget>

#include "window/window_keys.h"

namespace {

// Records every action that fires in one ordered list, so each test compares that list with the
// keys it sent. SetUp builds a button, a slider and an editable list in one window and binds keys
// to entries in the list. Tests then move the focus with Focus and send key clicks to the focused
// widget.
class Keys : public testing::Test {
 protected:
  void SetUp() override {
    button = new QPushButton(QStringLiteral("Play"), &window);
    slider = new QScrollBar(Qt::Horizontal, &window);
    slider->setRange(10, 200);
    slider->setValue(100);
    list = new QComboBox(&window);
    list->setEditable(true);
    keys = new WindowKeys(window, *list);
    keys->Add({QKeySequence(Qt::Key_Space)}, [this] { acted << QStringLiteral("space"); });
    keys->Add({QKeySequence(Qt::Key_PageDown)}, [this] { acted << QStringLiteral("next"); });
    // The keypad's plus carries its own modifier, so it needs a second sequence for the same
    // action.
    keys->Add({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
              [this] { acted << QStringLiteral("up"); });
    keys->Add({QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { acted << QStringLiteral("quit"); });
    // A Space that reached the button would press it and show up as "click".
    QObject::connect(button, &QPushButton::clicked, [this] { acted << QStringLiteral("click"); });
    window.show();
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  }

  // A failed assertion here returns only from this helper, and the calling test goes on.
  void Focus(QWidget* w) {
    w->setFocus();
    QApplication::processEvents();
    ASSERT_EQ(QApplication::focusWidget(), w);
  }

  QWidget window;
  QPushButton* button;
  QScrollBar* slider;
  QComboBox* list;
  WindowKeys* keys;
  QStringList acted;
};

TEST_F(Keys, GoAheadOfAFocusedButtonOrSlider) {
  Focus(button);
  QTest::keyClick(button, Qt::Key_Space);
  Focus(slider);
  QTest::keyClick(slider, Qt::Key_PageDown);
  QTest::keyClick(slider, Qt::Key_Plus);
  QTest::keyClick(slider, Qt::Key_Plus, Qt::KeypadModifier);
  EXPECT_EQ(acted, (QStringList{"space", "next", "up", "up"}));
  // Page Down left to the slider would have moved it off 100.
  EXPECT_EQ(slider->value(), 100);
}

TEST_F(Keys, YieldToTheTextFieldUnlessTheyCarryCtrl) {
  list->setEditText(QString());
  Focus(list);  // an editable list holds the focus for its text field
  // The blank and the plus are both bound keys, yet they must arrive as text.
  QTest::keyClicks(list->lineEdit(), QStringLiteral("a b+"));
  QTest::keyClick(list->lineEdit(), Qt::Key_PageDown);
  QTest::keyClick(list->lineEdit(), Qt::Key_Q, Qt::ControlModifier);
  EXPECT_EQ(list->currentText(), QStringLiteral("a b+"));
  EXPECT_EQ(acted, QStringList{"quit"});
  // Back on a button, the keys act again.
  Focus(button);
  QTest::keyClick(button, Qt::Key_Space);
  EXPECT_EQ(acted, (QStringList{"quit", "space"}));
}

}  // namespace
