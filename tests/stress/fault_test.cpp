// Faults from outside while the player runs: the song file changes or
// vanishes while it plays, and the settings file is broken, cut short, kept
// in a place that cannot be written, or in a folder that does not exist.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <functional>
#include <memory>
#include <random>
#include <unistd.h>

#include "engine/mdl_midi.h"
#include "window/settings/settings_steps.h"
#include "platform/store/settings_store.h"
#include "playlist/paths/mdl_file.h"
#include "engine_harness.h"
#include "song_maker.h"

namespace stress {
namespace {

using namespace std::chrono_literals;

// A song of several buffers, so that it is still playing when its file changes.
songs::Bytes LongSong() {
  std::mt19937 rng(5);
  return songs::RandomSong(rng, 3000, 3, 3);
}

std::vector<std::vector<uint8_t>> Bytes(const harness::EngineHarness& rig) {
  std::vector<std::vector<uint8_t>> out;
  for (const midi::LoggedMessage& m : rig.logs[0]->messages()) out.push_back(m.bytes);
  return out;
}

// Plays the song three times through (two repeats from memory), applying
// change to its file once the first buffer has been played.
std::vector<std::vector<uint8_t>> PlayThrough(const std::function<void(const QString&)>& change) {
  harness::EngineHarness rig(midi::ClockMode::Virtual);
  rig.view.songsToPlay = 3;
  const QString path = rig.Write(LongSong(), "song.mid");
  EXPECT_EQ(rig.PlayList({path}), 0);
  EXPECT_TRUE(rig.queue.RunOne(10s));
  change(path);
  EXPECT_TRUE(rig.RunToIdle());
  rig.Stop();
  EXPECT_EQ(rig.Hanging(), "");
  return Bytes(rig);
}

TEST(SongFileFault, ChangedOrVanishedFilePlaysOnFromMemory) {
  const auto untouched = PlayThrough([](const QString&) {});
  ASSERT_GT(untouched.size(), 6000u);
  const struct {
    const char* name;
    std::function<void(const QString&)> change;
  } kChanges[] = {
      {"overwritten", [](const QString& p) {
         QFile f(p);
         ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
         f.write(QByteArray(100000, '\x90'));
       }},
      {"cut short", [](const QString& p) { ASSERT_TRUE(QFile::resize(p, 20)); }},
      {"deleted", [](const QString& p) { ASSERT_TRUE(QFile::remove(p)); }},
      {"a folder in its place", [](const QString& p) {
         ASSERT_TRUE(QFile::remove(p));
         ASSERT_TRUE(QDir().mkdir(p));
       }},
  };
  for (const auto& c : kChanges) EXPECT_EQ(PlayThrough(c.change), untouched) << c.name;
}

// The next entry gone by the time it is due: it is told, the playlist goes
// on with the first again, and nothing of either is left sounding.
TEST(SongFileFault, NextEntryVanishedIsPassedOver) {
  harness::EngineHarness rig(midi::ClockMode::Real);
  const QString first = rig.Write(songs::Smf(0, 96, {songs::Track()
                                                          .Event(0, {0x90, 60, 100})
                                                          .Event(0, {0xB0, 64, 127})
                                                          .Event(20, {0x91, 62, 100})
                                                          .Chunk()}),
                                  "first.mid");
  const QString second = rig.Write(LongSong(), "second.mid");
  ASSERT_EQ(rig.PlayList({first, second}), 0);
  ASSERT_TRUE(QFile::remove(second));
  while (rig.view.results.size() < 3) ASSERT_TRUE(rig.queue.RunOne(10s));
  EXPECT_EQ(rig.view.results[1], std::make_pair(second, 9));
  EXPECT_EQ(rig.view.results[2], std::make_pair(first, 0));
  rig.Stop();
  EXPECT_EQ(rig.Hanging(), "");
}

// The store against its file. Each test case is a run of its own: a config
// folder of its own, since the store reads its file once per run.
class SettingsFault : public ::testing::Test {
 protected:
  static constexpr int32_t kDevices = 5;

  struct Values {
    int32_t device;
    QString folder, file;
    bool tray;
    bool operator==(const Values&) const = default;
  };

  void SetUp() override { NewRun(); }
  void TearDown() override {
    QFile::setPermissions(Folder(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  }

  void NewRun(const QString& configHome = {}) {
    config_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(config_->isValid());
    qputenv("XDG_CONFIG_HOME", (configHome.isEmpty() ? config_->path() : configHome).toUtf8());
  }
  QString Folder() const { return QFileInfo(SettingsStore::StoreFile()).path(); }

  void Put(const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(Folder()));
    QFile file(SettingsStore::StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(bytes);
  }
  static QByteArray Saved() {
    QFile file(SettingsStore::StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  static Values Read() {
    Values v{Settings::ReadDeviceChoice(kDevices), "stale", "stale", false};
    Settings::ReadLastFile(v.folder, v.file);
    v.tray = Settings::ReadStartInTray();
    return v;
  }
  static Values Defaults() { return {kDevices, Mdl_File::AppDir(), "", false}; }
  // Writes v as shut-down does; what the store said on stderr.
  static std::string Write(const Values& v) {
    testing::internal::CaptureStderr();
    Settings::WriteSettings(v.folder, v.file, v.device, {}, v.tray);
    return testing::internal::GetCapturedStderr();
  }

  // A file the store wrote itself.
  QByteArray GoodFile() {
    EXPECT_EQ(Write(kGood), "");
    return Saved();
  }

  const Values kGood{3, "/music/", "a.mid", true};
  std::unique_ptr<QTemporaryDir> config_;
};

// What can be read is read; the rest never stops the next run's values.
TEST_F(SettingsFault, BrokenFileGivesWhatCanBeReadAndIsWrittenOver) {
  struct Row {
    QByteArray bytes;
    int32_t device;
  };
  const Row rows[] = {
      {"[General", kDevices},                              // a section never closed
      {"?", kDevices},                                     // a line with no '='
      {"[General]\nDeviceType=3\n?\n", 3},                 // a broken line behind a good value
      {QByteArray("\xff\xfe" "[\0P\0a\0t\0h\0]\0", 14), kDevices},  // UTF-16 text
      {QByteArray(4096, '\0'), kDevices},
  };
  for (const Row& row : rows) {
    NewRun();
    Put(row.bytes);
    testing::internal::CaptureStderr();
    Values expected = Defaults();
    expected.device = row.device;
    EXPECT_EQ(Read(), expected) << row.bytes.toStdString();
    testing::internal::GetCapturedStderr();
    EXPECT_EQ(Write(kGood).find("cannot write"), std::string::npos) << row.bytes.toStdString();
    const QByteArray saved = Saved();
    NewRun();
    Put(saved);
    EXPECT_EQ(Read(), kGood) << row.bytes.toStdString();
  }
}

// Every cut of a good file reads without fault, and what a run then writes
// is what the next run reads.
TEST_F(SettingsFault, TruncatedFileReadsAndIsWrittenAfresh) {
  const QByteArray good = GoodFile();
  const Values other{1, "/other/", "b.mid", false};
  for (qsizetype cut = 0; cut < good.size(); ++cut) {
    NewRun();
    Put(good.left(cut));
    testing::internal::CaptureStderr();
    const Values read = Read();
    testing::internal::GetCapturedStderr();
    EXPECT_TRUE(read.device >= 0 && read.device <= kDevices) << cut;
    EXPECT_EQ(Write(other), "") << cut;
    const QByteArray saved = Saved();
    NewRun();
    Put(saved);
    EXPECT_EQ(Read(), other) << cut;
  }
}

// A folder that does not exist is made at the first write.
TEST_F(SettingsFault, MissingFolderGivesTheDefaultsAndIsMade) {
  NewRun(config_->path() + "/not/yet");
  EXPECT_EQ(Read(), Defaults());
  EXPECT_EQ(Write(kGood), "");
  EXPECT_EQ(Read(), kGood);
  EXPECT_TRUE(QFileInfo::exists(SettingsStore::StoreFile()));
}

// Places that can never hold the file: below a plain file, and in /proc.
TEST_F(SettingsFault, FolderThatCannotBeMadeGivesTheDefaultsAndLosesOnlyTheWrites) {
  const QTemporaryDir keep;
  QFile plain(keep.filePath("plain"));
  ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
  plain.close();
  for (const QString& home : {plain.fileName(), QStringLiteral("/proc/self/tavik-none")}) {
    NewRun(home);
    EXPECT_EQ(Read(), Defaults()) << home.toStdString();
    EXPECT_NE(Write(kGood).find("SettingsStore::Save: cannot write"), std::string::npos)
        << SettingsStore::StoreFile().toStdString();
    EXPECT_FALSE(QFileInfo::exists(SettingsStore::StoreFile()));
  }
}

// A read-only file in a read-only folder: its values are read, and a write
// that cannot be saved leaves the good file as it was. Root writes anyway, so
// as root the run drops to the unprivileged user first.
TEST_F(SettingsFault, ReadOnlyPlaceKeepsThePreviousGoodFile) {
  const QByteArray good = GoodFile();
  NewRun();
  Put(good);
  const QString folder = Folder();
  if (geteuid() == 0) {
    const QByteArray top = config_->path().toUtf8();
    ASSERT_EQ(chown(top.constData(), 65534, 65534), 0);
    ASSERT_EQ(chown(folder.toUtf8().constData(), 65534, 65534), 0);
    ASSERT_EQ(chown(SettingsStore::StoreFile().toUtf8().constData(), 65534, 65534), 0);
  }
  ASSERT_TRUE(QFile::setPermissions(SettingsStore::StoreFile(), QFile::ReadOwner));
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));
  const auto run = [&] {
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) std::_Exit(2);
    if (Read() != kGood) std::_Exit(3);
    Settings::WriteSettings("/other/", "b.mid", 1, {}, false);
    std::_Exit(Saved() == good ? 0 : 4);
  };
  EXPECT_EXIT(run(), ::testing::ExitedWithCode(0), "SettingsStore::Save: cannot write");
}

}  // namespace
}  // namespace stress
