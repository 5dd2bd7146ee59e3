/*
 * Checks the tray icon's switching on and off against a fake host that records what it is told,
 * then the program's real host against Qt's QSystemTrayIcon. The fixture puts the fake in place
 * through Shell::SetHost before each of its tests and takes it out afterwards, so that the
 * SystemTray tests reach the real one through Shell::Host(). Those tests play the user by emitting
 * Qt's own signals, which needs no tray on the screen. main creates the QApplication first, as the
 * widgets and pixmaps depend on it.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QCoreApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <vector>

#include "platform/shell/tray_host.h"
#include "tray/mdl_window.h"

namespace {

// What one Add call passed, less the icon, which the tests look for in module.State() instead.
struct Added {
  QObject* owner;
  uint32_t message;
  QString tip;
};

class FakeTray final : public Shell::TrayHost {
 public:
  bool Available() const override { return true; }
  void Add(QObject* owner, uint32_t message, const QIcon&, const QString& tip) override {
    adds.push_back({owner, message, tip});
  }
  void SetTip(const QString& tip) override { tips.push_back(tip); }
  void ShowMessage(const QString&, const QString&) override {}
  void Remove() override { ++removes; }
  QRect AreaRect() const override { return area; }
  void Zoom(const QRect& from, const QRect& to) override { zooms.push_back({from, to}); }

  std::vector<Added> adds;
  std::vector<QString> tips;
  int removes = 0;
  // Null until a test sets it, which stands for a tray whose place is not known.
  QRect area;
  std::vector<std::pair<QRect, QRect>> zooms;
};

class TrayIconTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Shell::SetHost(&tray);
    window.setGeometry(100, 100, 320, 80);
  }
  void TearDown() override {
    // A null window only asks who owns the shown icon, while a real one switches it. A test may
    // end with the icon on or off, so ask first: an unconditional call would add an icon where
    // none was left. This comes before SetHost(nullptr) so that the removal still goes to the
    // fake.
    if (module.TrayIcon(nullptr, 512, nullptr, {})) {
      module.TrayIcon(&window, 512, nullptr, {});
    }
    Shell::SetHost(nullptr);
  }

  FakeTray tray;
  QWidget window;
  Mdl_Window::Tray module;
};

TEST_F(TrayIconTest, TogglesWhateverTheArgumentsAndReportsTheWindow) {
  // Asking with a null window adds nothing: after these three calls there is one Add, from the
  // second.
  EXPECT_EQ(module.TrayIcon(nullptr, 512, nullptr, "Tavik"), nullptr);
  EXPECT_EQ(module.TrayIcon(&window, 512, nullptr, "Tavik"), nullptr);
  EXPECT_EQ(module.TrayIcon(nullptr, 512, nullptr, "App.EXEName"), &window);
  ASSERT_EQ(tray.adds.size(), 1u);
  EXPECT_EQ(tray.adds[0].owner, &window);
  EXPECT_EQ(tray.adds[0].message, 512u);

  // Other arguments on the second call still remove.
  QWidget other;
  QIcon given = Shell::ProgramIcon();
  // Whether an icon is shown decides alone: a different owner, message and icon neither replace it
  // nor add a second.
  module.TrayIcon(&other, 999, &given, "");
  EXPECT_EQ(tray.removes, 1);
  EXPECT_EQ(tray.adds.size(), 1u);
  EXPECT_EQ(module.TrayIcon(nullptr, 512, nullptr, "Tavik"), nullptr);
}

TEST_F(TrayIconTest, LoadsTheProgramIconOnlyWhenNoneIsGiven) {
  module.TrayIcon(&window, 512, nullptr, "Tavik");
  ASSERT_TRUE(module.State().ExtractedIcon.has_value());
  EXPECT_FALSE(module.State().IconData.hIcon.isNull());
  module.TrayIcon(&window, 512, nullptr, "Tavik");
  // The loaded icon is held just as long as it is shown.
  EXPECT_FALSE(module.State().ExtractedIcon.has_value());

  QIcon given = Shell::ProgramIcon();
  module.TrayIcon(&window, 512, &given, "Tavik");
  EXPECT_FALSE(module.State().ExtractedIcon.has_value());
}

TEST_F(TrayIconTest, FlagsAndTipFollowTheTipText) {
  const QString exeName = QCoreApplication::applicationName();  // the test binary's name
  const QString longTip(70, QChar('x'));
  struct Row {
    QString tip;
    uint32_t flags;
    QString shown;
  };
  // Flags 7 and 3 differ by the bit 4, which goes with a non-empty tip. The text "App.EXEName" is
  // replaced by the application's name, and 70 characters are cut to 63.
  const Row rows[] = {
      {"Tavik", 7, "Tavik"},
      {"", 3, ""},
      {"App.EXEName", 7, exeName},
      {longTip, 7, longTip.left(63)},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.tip.toStdString());
    module.TrayIcon(&window, 512, nullptr, row.tip);
    EXPECT_EQ(module.State().IconData.uFlags, row.flags);
    EXPECT_EQ(module.State().IconData.uCallbackMessage, 512u);
    EXPECT_EQ(tray.adds.back().tip, row.shown);
    // Switches the icon off again. Without this the next row's first call would remove instead of
    // add, and adds.back() would still be this row's.
    module.TrayIcon(&window, 512, nullptr, row.tip);
  }
}

TEST_F(TrayIconTest, ANewTipReachesOnlyAShownIconAndIsCutAsTheFirst) {
  module.SetTip("before");
  EXPECT_TRUE(tray.tips.empty());
  module.TrayIcon(&window, 512, nullptr, "Tavik");
  module.SetTip(QString(70, QChar('y')));
  ASSERT_EQ(tray.tips.size(), 1u);
  EXPECT_EQ(tray.tips[0], QString(63, QChar('y')));
  // The module's own state keeps the cut text too, not the 70 characters it was given.
  EXPECT_EQ(module.State().IconData.szTip, tray.tips[0]);
  module.TrayIcon(&window, 512, nullptr, "Tavik");
  module.SetTip("after");
  // Still the one tip from while the icon was shown: after the removal "after" goes nowhere.
  EXPECT_EQ(tray.tips.size(), 1u);
}

TEST_F(TrayIconTest, ZoomRunsBetweenTrayAndWindowOnlyWhenTheTrayIsKnown) {
  Mdl_Window::AnimateTray(&window, true);
  EXPECT_TRUE(tray.zooms.empty());

  tray.area = QRect(600, 0, 22, 22);
  // True zooms from the tray to the window, false back from the window to the tray.
  Mdl_Window::AnimateTray(&window, true);
  Mdl_Window::AnimateTray(&window, false);
  ASSERT_EQ(tray.zooms.size(), 2u);
  EXPECT_EQ(tray.zooms[0].first, tray.area);
  EXPECT_EQ(tray.zooms[0].second, window.frameGeometry());
  EXPECT_EQ(tray.zooms[1].first, window.frameGeometry());
  EXPECT_EQ(tray.zooms[1].second, tray.area);
}

// The system's tray: Qt's activations reach the owner as mouse messages.
class Collector final : public QObject {
 public:
  bool event(QEvent* e) override {
    if (e->type() != Shell::TrayMessageEvent::EventType()) return QObject::event(e);
    // The cast holds only because the type was checked above; other events have gone to QObject.
    const auto* m = static_cast<Shell::TrayMessageEvent*>(e);
    got.push_back({m->message, m->action});
    return true;
  }
  std::vector<std::pair<uint32_t, uint32_t>> got;
};

TEST(SystemTray, ActivationsArriveAsMouseMessages) {
  Collector owner;
  Shell::Host().Add(&owner, 512, Shell::ProgramIcon(), "Tavik");
  auto* icon = QCoreApplication::instance()->findChild<QSystemTrayIcon*>();
  ASSERT_NE(icon, nullptr);
  // Action 0 is this table's mark for a reason that must send no message.
  const std::pair<QSystemTrayIcon::ActivationReason, uint32_t> rows[] = {
      {QSystemTrayIcon::Trigger, 513},
      {QSystemTrayIcon::DoubleClick, 515},
      {QSystemTrayIcon::Context, 516},
      {QSystemTrayIcon::MiddleClick, 519},
      {QSystemTrayIcon::Unknown, 0},
  };
  for (const auto& [reason, action] : rows) {
    owner.got.clear();
    emit icon->activated(reason);
    // The message is posted, not sent, so it is delivered here before the check.
    QCoreApplication::sendPostedEvents(&owner);
    if (action == 0) {
      EXPECT_TRUE(owner.got.empty());
    } else {
      ASSERT_EQ(owner.got.size(), 1u);
      EXPECT_EQ(owner.got[0], std::make_pair(512u, action));
    }
  }
  Shell::Host().Remove();
  // The icon must be gone as soon as Remove returns, with no turn of the event loop in between.
  EXPECT_EQ(QCoreApplication::instance()->findChild<QSystemTrayIcon*>(), nullptr);
}

// The window system gives a scalable icon these sizes, the program's among
// them; the one drawn ahead must hand it the same pixels at each.
TEST(SystemTray, TheWindowIconDrawnAheadHasTheProgramIconsPixels) {
  const QList<QSize> sizes{{16, 16}, {32, 32}, {64, 64}, {128, 128}};
  const QIcon program = Shell::ProgramIcon();
  ASSERT_TRUE(program.availableSizes().isEmpty());  // scalable
  const QIcon drawn = Shell::WindowIcon();
  ASSERT_EQ(drawn.availableSizes(), sizes);
  for (const QSize& size : sizes) {
    // QImage's comparison counts images of different formats as unequal, so both are brought to
    // one format first.
    const QImage want = program.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32);
    EXPECT_EQ(drawn.pixmap(size).toImage().convertToFormat(QImage::Format_ARGB32), want)
        << size.width();
  }
}

TEST(SystemTray, IconDrawsAndZoomReturns) {
  EXPECT_FALSE(Shell::ProgramIcon().pixmap(32, 32).isNull());
  Shell::Host().Zoom(QRect(0, 0, 320, 100), QRect(600, 0, 22, 22));  // must come back
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the binary without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  // Qt reads QT_QPA_PLATFORM while constructing this object, so the variable has to be set above
  // it.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
