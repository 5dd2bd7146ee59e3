// The one-window rule on a private bus: the first start takes the name, a
// later one hands over its files or asks the window forward.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QDBusConnectionInterface>
#include <QEventLoop>
#include <QSemaphore>
#include <QThread>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <atomic>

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
  Start Launch(const QString& name, const QStringList& arguments,
               int answerMs = SingleInstance::kAnswerMs) {
    return ClaimOrHandOver(bus.connect(name), arguments, answerMs);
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
  // own songs stay, and a file that is not there is handed over as given, for
  // the window to say so.
  const Start withFiles =
      Launch(QStringLiteral("second"), {QStringLiteral("Song One.mid"), QStringLiteral("So*.mid"),
                                        QStringLiteral("#2"), QStringLiteral("gone.mid")});
  EXPECT_TRUE(withFiles.handedOver);
  EXPECT_FALSE(withFiles.server);
  const QDir here(songs.path());
  const QString song = here.absoluteFilePath(QStringLiteral("Song One.mid"));
  ASSERT_EQ(opened.size(), 1);
  EXPECT_EQ(opened[0], (QStringList{song, song, QStringLiteral("#2"),
                                    here.absoluteFilePath(QStringLiteral("gone.mid"))}));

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

// A window of the program before the two-step hand-over: Open and Activate only.
class OneStepWindow final : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.velmar.Tavik")

 public:
  QList<QStringList> opened;

 public slots:
  Q_SCRIPTABLE void Open(const QStringList& files) { opened << files; }
};

TEST_F(OneWindow, AnOlderWindowIsHandedTheFilesInOneStep) {
  QDBusConnection older = bus.connect(QStringLiteral("older"));
  OneStepWindow window;
  ASSERT_TRUE(older.registerObject(QStringLiteral("/org/velmar/Tavik"), &window,
                                   QDBusConnection::ExportScriptableSlots));
  ASSERT_TRUE(older.registerService(QStringLiteral("org.velmar.Tavik")));
  const Start start = Launch(QStringLiteral("newer"), {QStringLiteral("Song One.mid")});
  EXPECT_TRUE(start.handedOver);
  ASSERT_EQ(window.opened.size(), 1);
  EXPECT_EQ(window.opened[0],
            QStringList{QDir(songs.path()).absoluteFilePath(QStringLiteral("Song One.mid"))});
}

// A pipe's data is this start's alone: the running window would open a pipe
// of its own, or nothing.
TEST_F(OneWindow, APipeOrFifoStaysWithItsStart) {
  const Start first = Launch(QStringLiteral("first"), {});
  ASSERT_TRUE(first.server);
  int requests = 0;
  QObject::connect(first.server.get(), &SingleInstance::Server::OpenRequested, [&] { ++requests; });
  const QString fifo = songs.filePath(QStringLiteral("song.fifo"));
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  int n = 0;
  for (const QString& own : {fifo, QStringLiteral("/dev/stdin"), QStringLiteral("/proc/self/fd/0")}) {
    SCOPED_TRACE(own.toStdString());
    testing::internal::CaptureStderr();
    const Start start =
        Launch(QStringLiteral("pipe%1").arg(++n), {QStringLiteral("Song One.mid"), own});
    const std::string printed = testing::internal::GetCapturedStderr();
    EXPECT_FALSE(start.handedOver);
    EXPECT_FALSE(start.server);
    EXPECT_NE(printed.find("only this start can read " + own.toStdString()), std::string::npos)
        << printed;
  }
  EXPECT_EQ(requests, 0);
}

// A window too busy to answer in time used to take the request when it woke,
// while the start that gave up on it had opened a window of its own: two
// windows played. The window's object answers on a thread that is held.
TEST_F(OneWindow, ARequestAnsweredTooLateIsNeverCarriedOut) {
  const Start first = Launch(QStringLiteral("first"), {});
  ASSERT_TRUE(first.server);
  std::atomic<int> requests{0};
  QObject::connect(first.server.get(), &SingleInstance::Server::OpenRequested, first.server.get(),
                   [&] { ++requests; }, Qt::DirectConnection);
  QSemaphore awake;
  const std::unique_ptr<QThread> busy(QThread::create([&awake] {
    awake.acquire();
    QEventLoop loop;
    loop.exec();  // until quit(): the requests that waited first, in order
  }));
  busy->start();
  first.server->moveToThread(busy.get());

  testing::internal::CaptureStderr();
  const Start late = Launch(QStringLiteral("late"), {QStringLiteral("Song One.mid")}, 300);
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(late.handedOver);
  EXPECT_NE(printed.find("did not take the request"), std::string::npos) << printed;

  // Awake, it answers the late request first, then takes the next one; the
  // next start ends only once it has, so the count is complete.
  awake.release();
  const Start prompt = Launch(QStringLiteral("prompt"), {QStringLiteral("Song One.mid")}, 5000);
  EXPECT_TRUE(prompt.handedOver);
  EXPECT_EQ(requests, 1);
  busy->quit();
  busy->wait();
}

}  // namespace

#include "single_instance_test.moc"
