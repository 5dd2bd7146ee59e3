#include <gtest/gtest.h>

#include <QCoreApplication>

// Qt DBus needs an application object, and its event loop delivers the calls.
int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
