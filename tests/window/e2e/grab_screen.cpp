// grab_screen OUT.png [X Y [W H]]: saves the X server's screen as a picture.
// With X Y, also prints the colour of that pixel as "R G B"; with W H, saves
// only that part of the screen, twice as large, for a close look.
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 2 && argc != 4 && argc != 6) {
    std::fprintf(stderr, "usage: grab_screen OUT.png [X Y [W H]]\n");
    return 64;
  }
  QGuiApplication app(argc, argv);
  QImage shot = QGuiApplication::primaryScreen()->grabWindow(0).toImage();
  if (shot.isNull()) {
    std::fprintf(stderr, "grab_screen: cannot grab the screen\n");
    return 1;
  }
  if (argc >= 4) {
    const int x = std::atoi(argv[2]);
    const int y = std::atoi(argv[3]);
    const QColor c = shot.pixelColor(x, y);
    std::printf("%d %d %d\n", c.red(), c.green(), c.blue());
    if (argc == 6) {
      const int w = std::atoi(argv[4]);
      const int h = std::atoi(argv[5]);
      shot = shot.copy(x, y, w, h).scaled(2 * w, 2 * h);
    }
  }
  if (!shot.save(QString::fromLocal8Bit(argv[1]))) {
    std::fprintf(stderr, "grab_screen: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
