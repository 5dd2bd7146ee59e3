// The limit for the window's start: a Qt 6 widget program that shows one
// window of the player's size and does nothing else. Its arguments are
// Qt's or ignored, so that it takes the player's command line.
#include <QApplication>
#include <QWidget>

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle(QStringLiteral("Trivial"));
  window.setFixedSize(320, 80);
  window.show();
  return QApplication::exec();
}
