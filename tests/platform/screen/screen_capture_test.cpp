// Threads: the test's main thread, the GUI thread.
#include "platform/screen/screen_capture.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QPainter>
#include <QRasterWindow>
#include <QScreen>
#include <QTest>
#include <algorithm>
#include <cstdint>

namespace {

// Every pixel a colour of its own: red and green from its place, blue from both.
QColor PatternAt(int x, int y) { return QColor(x % 256, y % 256, (x * 7 + y * 13) % 256); }

class PatternWindow final : public QRasterWindow {
 protected:
  // Fills a picture as large as the window with PatternAt and draws it in one go. x and y count
  // from the window's corner, so a capture that starts a few pixels off reads other colours.
  void paintEvent(QPaintEvent*) override {
    QImage picture(size(), QImage::Format_RGB32);
    for (int y = 0; y < height(); ++y) {
      for (int x = 0; x < width(); ++x) picture.setPixelColor(x, y, PatternAt(x, y));
    }
    QPainter(this).drawImage(0, 0, picture);
  }
};

// What Qt's own grab of the screen reads, black outside the screen.
QImage QtGrab(const QRect& area) {
  QImage picture(area.size(), QImage::Format_RGB32);
  // The grab below covers only the part on the screen, so this fill is what the rest of the area
  // keeps.
  picture.fill(Qt::black);
  QScreen* screen = QGuiApplication::primaryScreen();
  const QRect part = area.intersected(screen->geometry());
  const QImage grab = screen->grabWindow(0, part.x(), part.y(), part.width(), part.height())
                          .toImage()
                          .convertToFormat(QImage::Format_RGB32);
  // Puts the grab where the part starts within the area: at 0, 0 unless the area begins left of or
  // above the screen.
  QPainter(&picture).drawImage(part.topLeft() - area.topLeft(), grab);
  return picture;
}

// Every pixel's top byte full, as Qt's 32-bit RGB format has it (its == looks past it).
bool Opaque(const QImage& picture) {
  // Rows of 4-byte pixels need no padding, so the byte count over 4 is the pixel count and the
  // image reads as one array.
  const auto* pixel = reinterpret_cast<const uint32_t*>(picture.constBits());
  return std::all_of(pixel, pixel + picture.sizeInBytes() / 4,
                     [](uint32_t p) { return p >> 24 == 0xff; });
}

class ScreenCaptureTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    window_ = new PatternWindow;
    window_->setFlag(Qt::FramelessWindowHint);
    window_->setGeometry(kPlace);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_));
    // Drawn once the server shows the pattern at its place.
    const QPoint inside = kPlace.topLeft() + QPoint(40, 30);
    // An exposed window may not be on the screen yet, so this polls one pixel until it reads 40,
    // 30, 158; the blue is (280 + 390) % 256.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return QtGrab(QRect(inside, QSize(1, 1))).pixelColor(0, 0) == PatternAt(40, 30); }));
  }
  static void TearDownTestSuite() { delete window_; }

  static constexpr QRect kPlace{100, 120, 320, 80};
  static inline PatternWindow* window_ = nullptr;
};

TEST_F(ScreenCaptureTest, ReadsWhatQtsGrabReads) {
  ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
  const QRect screen = QGuiApplication::primaryScreen()->geometry();
  // The last area starts 9 pixels before the screen's last column and row, so 10 by 10 of its 30
  // by 30 pixels lie on the screen and the rest must be black.
  const struct {
    const char* what;
    QRect area;
  } cases[] = {
      {"the pattern's window", kPlace},
      {"across its edge", QRect(kPlace.topLeft() - QPoint(5, 7), QSize(60, 40))},
      {"one pixel", QRect(kPlace.topLeft() + QPoint(3, 4), QSize(1, 1))},
      {"the whole screen", screen},
      {"past the screen's corner", QRect(screen.bottomRight() - QPoint(9, 9), QSize(30, 30))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QImage want = QtGrab(c.area);
    EXPECT_EQ(Screen::CaptureArea(c.area), want);
    Screen::PendingCapture pending(c.area);
    EXPECT_EQ(pending.Area(), c.area);
    const QImage taken = pending.Take();
    EXPECT_EQ(taken, want);
    EXPECT_TRUE(Opaque(taken));
  }
}

TEST_F(ScreenCaptureTest, AnUntakenCaptureLeavesTheConnectionAsItWas) {
  { const Screen::PendingCapture dropped(kPlace); }
  // Made after the block above has destroyed the dropped capture, so a reply that one left behind
  // could turn up here as a wrong picture.
  Screen::PendingCapture next(kPlace);
  EXPECT_EQ(next.Take(), QtGrab(kPlace));
}

}  // namespace

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
