/*
 * Runs the settings store against real files in temporary config folders. A test that needs other
 * contents read moves to a new folder, writes the file there and then reads through Settings. What
 * WriteSettings saves is checked as raw bytes, through QSettings as a second reader, or by
 * carrying the file over to a new folder. Failures must leave usable defaults and a message on
 * stderr.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <unistd.h>

#include <memory>

#include "platform/store/settings_steps.h"
#include "platform/store/settings_store.h"
#include "platform/text/legacy_text.h"
#include "platform/text/stored_code_page.h"
#include "playlist/mdl_file.h"

// gtest finds PrintTo through the namespace of the argument's type, so it must stand in the one
// that holds QString.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

constexpr int32_t kDevices = 5;  // list positions 0 (the mapper) to 5

class Store : public ::testing::Test {
 protected:
  void SetUp() override { FreshConfig(); }

  // The store reads its file once per run and starts anew when the config
  // folder changes, so each new file goes into a new folder.
  void FreshConfig() {
    config_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(config_->isValid());
    qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    ASSERT_EQ(SettingsStore::StoreFile(), config_->path() + "/Velmar/Tavik.ini");
  }

  // Puts raw bytes where the store keeps its file.
  void WriteFile(const QByteArray& bytes) {
    ASSERT_TRUE(QDir().mkpath(config_->path() + "/Velmar"));
    QFile file(SettingsStore::StoreFile());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  QByteArray ReadFile() {
    QFile file(SettingsStore::StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // What a later run finds: only the file on disk.
  void NextRun() {
    // Read first, because FreshConfig deletes the old folder along with its file.
    const QByteArray saved = ReadFile();
    FreshConfig();
    WriteFile(saved);
  }

  struct Read {
    int32_t device;
    QString folder, file;
    bool tray;
  };
  static Read ReadAll() {
    // The stale texts show up in the result if ReadLastFile leaves its outputs unset.
    Read r{Settings::ReadDeviceChoice(kDevices), "stale", "stale", false};
    Settings::ReadLastFile(r.folder, r.file);
    r.tray = Settings::ReadStartInTray();
    return r;
  }

  void ExpectDefaults() {
    const Read r = ReadAll();
    EXPECT_EQ(r.device, kDevices);
    EXPECT_EQ(r.folder, Mdl_File::AppDir());
    EXPECT_EQ(r.file, "");
    EXPECT_FALSE(r.tray);
  }

  std::unique_ptr<QTemporaryDir> config_;
};

TEST_F(Store, SongTextCodePage) {
  // In CP1252 this byte alone is an e with an acute accent; in CP932 it starts a two-byte
  // character.
  const char e_acute = '\xE9';
  Text::UseStoredCodePage();  // nothing stored: the default stays
  EXPECT_EQ(Text::LegacyCodePage(), "CP932");
  FreshConfig();
  WriteFile("[Text]\nCodePage=CP1252\n");
  Text::UseStoredCodePage();
  EXPECT_EQ(Text::FromLegacy(&e_acute, 1), QString::fromUtf8("\u00e9"));
  FreshConfig();
  WriteFile("[Text]\nCodePage=no-such-page\n");
  Text::UseStoredCodePage();  // an unknown name keeps the page in use
  EXPECT_EQ(Text::LegacyCodePage(), "CP1252");
  // The code page outlives the test, so the default is put back for whatever runs next.
  Text::SetLegacyCodePage("CP932");
}

TEST_F(Store, FirstRunGivesDefaultsAndShutDownWritesBothGroups) {
  ExpectDefaults();
  EXPECT_FALSE(QFile::exists(SettingsStore::StoreFile()));

  Settings::WriteSettings("/midi/", "a.mid", 3, true);
  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  // QSettings lists keys of the General section as keys without a group, so Path is the only group
  // seen.
  EXPECT_EQ(ini.childGroups(), QStringList({"Path"}));
  EXPECT_EQ(ini.childKeys(), QStringList({"DeviceType", "WindowView"}));
  EXPECT_EQ(ini.value("Path/LastFolder").toString(), "/midi/");

  NextRun();
  const Read r = ReadAll();
  EXPECT_EQ(r.device, 3);
  EXPECT_EQ(r.folder + r.file, "/midi/a.mid");
  EXPECT_TRUE(r.tray);
}

TEST_F(Store, TextsRoundTrip) {
  struct Case {
    QString folder, file, readFolder;
  };
  // Commas, quotes, semicolons and a leading @ have meanings of their own in QSettings files and
  // must come back as plain text. The second case writes over the first one's file, so empty texts
  // must replace /midi/ and a.mid.
  const Case cases[] = {
      {"/midi/", "a.mid", "/midi/"},
      {"", "", Mdl_File::AppDir()},
      {"/歌, \"曲\"/", "@Variant(x);=[a].mid", "/歌, \"曲\"/"},
      {QString(1500, 'd') + "/", "", QString(1500, 'd') + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    Settings::WriteSettings(c.folder, c.file, 0, false);
    NextRun();
    QString folder, file;
    Settings::ReadLastFile(folder, file);
    EXPECT_EQ(folder, c.readFolder);
    EXPECT_EQ(file, c.file);
  }
}

TEST_F(Store, StoredDeviceTypeAndWindowView) {
  struct Case {
    const char* stored;
    int32_t device;
    bool tray;
  };
  // A number outside 0 to 5 reads as device 0, while text that is no 32-bit number gives the
  // default, here 5. So 6 and -1 give 0, but three and 99999999999 give 5.
  const Case cases[] = {
      {"DeviceType=3\nWindowView=1", 3, true},
      {"DeviceType=5\nWindowView=0", 5, false},
      {"DeviceType=0\nWindowView=2", 0, false},
      {"DeviceType=6\nWindowView=-1", 0, false},
      {"DeviceType=-1", 0, false},
      {"DeviceType=three\nWindowView=one", kDevices, false},
      {"DeviceType=99999999999", kDevices, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.stored);
    FreshConfig();
    WriteFile(QByteArray("[General]\n") + c.stored + "\n");
    EXPECT_EQ(Settings::ReadDeviceChoice(kDevices), c.device);
    EXPECT_EQ(Settings::ReadStartInTray(), c.tray);
  }
}

TEST_F(Store, CorruptFileReadsAsDefaultsAndIsReplaced) {
  // The length 44 ends the data after LastFolde, in the middle of a key name. DeviceType=2 stands
  // under a header that is never closed, so it must not be taken.
  WriteFile(QByteArray("[General\nDeviceType=2\n\x01\x02=\xff\xfe\n[Path]\nLastFolder=/x/\n", 44));
  testing::internal::CaptureStderr();
  ExpectDefaults();
  Settings::WriteSettings("/midi/", "b.mid", 2, false);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SettingsStore::Key: "), std::string::npos);

  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  EXPECT_EQ(ini.status(), QSettings::NoError);
  EXPECT_EQ(ini.allKeys(),
            QStringList({"DeviceType", "Path/LastFolder", "Path/LastPlayFile", "WindowView"}));
  EXPECT_EQ(ReadAll().device, 2);
}

// A folder where the file should be: it cannot be read, and cannot be replaced.
TEST_F(Store, UnreadableFileReadsAsDefaultsAndLosesTheWrites) {
  ASSERT_TRUE(QDir().mkpath(SettingsStore::StoreFile()));
  ExpectDefaults();
  testing::internal::CaptureStderr();
  Settings::WriteSettings("/midi/", "a.mid", 1, true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SettingsStore::~Key: cannot write"),
            std::string::npos);
  EXPECT_TRUE(QFileInfo(SettingsStore::StoreFile()).isDir());
}

TEST_F(Store, ReadOnlyFolderKeepsThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Settings::WriteSettings("/midi/", "a.mid", 4, false);
  const QByteArray good = ReadFile();
  const QString folder = config_->path() + "/Velmar";
  // Only the folder loses its write permission; the file could still be overwritten in place. The
  // expected error therefore relies on saving having to create a file in the folder.
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

  testing::internal::CaptureStderr();
  Settings::WriteSettings("/other/", "b.mid", 1, true);
  const std::string err = testing::internal::GetCapturedStderr();
  // Permission comes back before the checks, since the temporary folder cannot be emptied without
  // it.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_NE(err.find("SettingsStore::~Key: cannot write"), std::string::npos);
  EXPECT_EQ(ReadFile(), good);
}

}  // namespace
