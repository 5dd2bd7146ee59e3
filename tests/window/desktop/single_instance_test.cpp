// The one-window rule on a private bus: the first start takes the name, a
// later one hands over its files or asks the window forward.
#include <gtest/gtest.h>

#include <QDBusConnectionInterface>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>

#include "private_bus.h"
#include "window/desktop/single_instance.h"

namespace {

using SingleInstance::ClaimOrHandOver;
using SingleInstance::Start;

class OneWindow : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    ASSERT_TRUE(songs.isValid());
    ASSERT_TRUE(QFile(songs.filePath(QStringLiteral("Song One.mid"))).open(QIODevice::WriteOnly));
    ASSERT_TRUE(QDir::setCurrent(songs.path()));
  }
  void TearDown() override { QDir::setCurrent(startFolder); }

  // A start of its own: a connection of its own to the bus.
  Start Launch(const QString& name, const QStringList& arguments) {
    return ClaimOrHandOver(bus.connect(name), arguments);
  }

  PrivateBus bus;
  QTemporaryDir songs;
  const QString startFolder = QDir::currentPath();
};

TEST_F(OneWindow, TheFirstStartKeepsTheWindowAndLaterOnesHandOver) {
  const Start first = Launch(QStringLiteral("first"), {});
  ASSERT_TRUE(first.server);
  EXPECT_FALSE(first.handedOver);
  QList<QStringList> opened;
  int activated = 0;
  QObject::connect(first.server.get(), &SingleInstance::Server::OpenRequested,
                   [&](const QStringList& files) { opened << files; });
  QObject::connect(first.server.get(), &SingleInstance::Server::ActivateRequested,
                   [&] { ++activated; });

  // Relative names become absolute, patterns their long names, the program's
  // own songs stay.
  const Start withFiles =
      Launch(QStringLiteral("second"), {QStringLiteral("Song One.mid"), QStringLiteral("So*.mid"),
                                        QStringLiteral("#2")});
  EXPECT_TRUE(withFiles.handedOver);
  EXPECT_FALSE(withFiles.server);
  const QString song = QDir(songs.path()).absoluteFilePath(QStringLiteral("Song One.mid"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], (QStringList{song, song, QStringLiteral("#2")}));

  const Start bare = Launch(QStringLiteral("third"), {});
  EXPECT_TRUE(bare.handedOver);
  EXPECT_EQ(activated, 1);
  EXPECT_EQ(opened.size(), 1);

  // Any program may ask, as a file manager's launcher would.
  EXPECT_EQ(bus.Gdbus({QStringLiteral("call"), QStringLiteral("--dest"),
                       QStringLiteral("org.velmar.Tavik"), QStringLiteral("--object-path"),
                       QStringLiteral("/org/velmar/Tavik"), QStringLiteral("--method"),
                       QStringLiteral("org.velmar.Tavik.Open"), QStringLiteral("['/x/b.mid']")}),
            QStringLiteral("()"));
  ASSERT_EQ(opened.size(), 2);
  EXPECT_EQ(opened[1], QStringList{QStringLiteral("/x/b.mid")});
}

TEST_F(OneWindow, WithoutABusEveryStartHasItsWindowAndSaysSoOnce) {
  const QDBusConnection none = QDBusConnection::connectToBus(
      QStringLiteral("unix:path=") + songs.filePath(QStringLiteral("no-bus")),
      QStringLiteral("none"));
  testing::internal::CaptureStderr();
  const Start start = ClaimOrHandOver(none, {QStringLiteral("Song One.mid")});
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(start.server);
  EXPECT_FALSE(start.handedOver);
  EXPECT_NE(printed.find("no session bus"), std::string::npos) << printed;
  EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
}

TEST_F(OneWindow, AnOwnerThatDoesNotAnswerLeavesTheStartItsOwnWindow) {
  QDBusConnection squatter = bus.connect(QStringLiteral("squatter"));
  ASSERT_TRUE(squatter.registerService(QStringLiteral("org.velmar.Tavik")));
  testing::internal::CaptureStderr();
  const Start start = Launch(QStringLiteral("late"), {QStringLiteral("Song One.mid")});
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(start.server);
  EXPECT_FALSE(start.handedOver);
  EXPECT_NE(printed.find("did not take the request"), std::string::npos) << printed;
}

}  // namespace
