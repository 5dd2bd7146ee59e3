/*
 * Checks how settings are read from an INI file at a start, written back at a close and put on
 * disk. The fixture points XDG_CONFIG_HOME at a temporary folder; a test puts raw bytes there,
 * calls Settings or SettingsStore and compares the values or the bytes left behind. NextRun
 * carries the saved bytes into a new folder, so that what is read next comes from the disk and not
 * from the store's memory. QSettings serves as a second reader and writer of the same format. The
 * last test runs a save on system calls that fail as the global fault tells them to.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>

#include "window/settings/settings_steps.h"
#include "app/stored_settings.h"
#include "platform/store/settings_file.h"
#include "platform/store/settings_store.h"
#include "platform/text/song_encoding.h"
#include "playlist/paths/mdl_file.h"

// GoogleTest finds PrintTo through the namespace of its argument, so it has to stand in QString's
// own, which these macros open if Qt was built with one. Failures then show the text instead of a
// list of characters.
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
    // The new folder is made before the assignment deletes the old one, so the two paths differ
    // and the store sees a change of folder.
    config_ = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(config_->isValid());
    qputenv("XDG_CONFIG_HOME", config_->path().toUtf8());
    // Shows that the store follows the variable just set; if it did not, the tests would read and
    // write some other file.
    ASSERT_EQ(SettingsStore::StoreFile(), config_->path() + "/Velmar/Tavik.ini");
  }

  // Puts raw bytes where the store keeps its file.
  void WriteFile(const QByteArray& bytes) {
    // A first run has no such folder yet. A failed ASSERT leaves only this helper, not the test
    // that called it.
    ASSERT_TRUE(QDir().mkpath(config_->path() + "/Velmar"));
    QFile file(SettingsStore::StoreFile());
    // Opening for writing alone empties the file first, so it holds just these bytes; the QFile
    // flushes and closes them when it goes out of scope.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
  }

  // A missing file and an empty one both give an empty array; a test that must tell them apart
  // asks QFile::exists.
  QByteArray ReadFile() {
    QFile file(SettingsStore::StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }

  // What a later run finds: only the file on disk.
  void NextRun() {
    // Has to be read first, since FreshConfig deletes the folder it lies in. If there was no file,
    // the next run finds an empty one.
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
    // The texts start as "stale" so that a ReadLastFile that leaves one untouched shows up: with
    // nothing stored it has to set the folder to AppDir and the file to empty.
    Read r{Settings::ReadDeviceChoice(kDevices), "stale", "stale", false};
    Settings::ReadLastFile(r.folder, r.file);
    r.tray = Settings::ReadStartInTray();
    return r;
  }

  QStringList FolderEntries() const {
    // Hidden and System bring in dot files, FIFOs and links to nothing, so a leftover temporary
    // file cannot go unseen.
    return QDir(config_->path() + "/Velmar")
        .entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden | QDir::System);
  }

  // With nothing stored, the device is the very number passed in as the last list position, here
  // 5, and not 0.
  void ExpectDefaults() {
    const Read r = ReadAll();
    EXPECT_EQ(r.device, kDevices);
    EXPECT_EQ(r.folder, Mdl_File::AppDir());
    EXPECT_EQ(r.file, "");
    EXPECT_FALSE(r.tray);
  }

  // Owns the folder of the current run; replacing or destroying it deletes the folder with all it
  // holds.
  std::unique_ptr<QTemporaryDir> config_;
};

TEST_F(Store, SongTextCodePage) {
  // This byte tells the two pages apart: it is a whole letter in CP1252 but the first half of a
  // two-byte character in CP932.
  const char e_acute = '\xE9';
  App::UseStoredCodePage();  // nothing stored: the default stays
  EXPECT_EQ(Text::LegacyCodePage(), "CP932");
  FreshConfig();
  WriteFile("[Text]\nCodePage=CP1252\n");
  App::UseStoredCodePage();
  EXPECT_EQ(Text::Decode(Text::ChooseEncoding({}), &e_acute, 1), QString::fromUtf8("\u00e9"));
  FreshConfig();
  WriteFile("[Text]\nCodePage=no-such-page\n");
  App::UseStoredCodePage();  // an unknown name keeps the page in use
  EXPECT_EQ(Text::LegacyCodePage(), "CP1252");
  // The page in use belongs to the process, not to the fixture, and outlasts a change of folder,
  // so it is put back for the tests that follow.
  Text::SetLegacyCodePage("CP932");
}

TEST_F(Store, FirstRunGivesDefaultsAndShutDownWritesBothGroups) {
  ExpectDefaults();
  // Reading the defaults must not create the file.
  EXPECT_FALSE(QFile::exists(SettingsStore::StoreFile()));

  Settings::WriteSettings("/midi/", "a.mid", 3, {}, true);
  // QSettings lists the keys of [General] as keys without a group, so "Path" is the only group it
  // names although the file has two. DeviceName is there even though the name passed was empty.
  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  EXPECT_EQ(ini.childGroups(), QStringList({"Path"}));
  EXPECT_EQ(ini.childKeys(), QStringList({"DeviceName", "DeviceType", "WindowView"}));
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
  // The third row is made of characters that mean something in an INI file: comma, quotes,
  // semicolon, equals sign, brackets and a leading @. An empty folder is stored too, but reads
  // back as AppDir.
  const Case cases[] = {
      {"/midi/", "a.mid", "/midi/"},
      {"", "", Mdl_File::AppDir()},
      {"/歌, \"曲\"/", "@Variant(x);=[a].mid", "/歌, \"曲\"/"},
      {QString(1500, 'd') + "/", "", QString(1500, 'd') + "/"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.folder.toStdString());
    Settings::WriteSettings(c.folder, c.file, 0, {}, false);
    // The saved file goes along into the next row, so each row after the first also replaces the
    // values of the one before.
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
  // A number outside 0 to 5 gives 0, the mapper, while text that is no number, or one too large
  // for 32 bits, counts as not stored and gives 5. Of the WindowView values here, only 1 means the
  // tray.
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

// Lines the store cannot read, and what a hand-edited file holds, never
// hide the values around them.
TEST_F(Store, EveryReadableValueIsReadWhateverElseTheFileHolds) {
  // A row that names no device or folder expects the values of the plain file: 3 and "/x/".
  struct Row {
    const char* name;
    QByteArray bytes;
    int32_t device = 3;
    QString folder = "/x/";
  };
  const QByteArray values = "[General]\nDeviceType=3\n[Path]\nLastFolder=/x/\n";
  // Keys ahead of any header count as [General], and of two lines with one key the last wins. An
  // unquoted comma turns the value into a list, which is no folder, so AppDir stands in for it.
  const Row rows[] = {
      {"hash comment", "# mine\n" + values},
      {"semicolon comment", "; mine\n" + values},
      {"byte-order mark", "\xEF\xBB\xBF" + values},
      {"line without equals", "[General]\njust words\nDeviceType=3\n[Path]\nLastFolder=/x/\n"},
      {"comment behind values", "[General]\nDeviceType=3 ; 3\n[Path]\nLastFolder=\"/x/\" ; x\n"},
      {"CRLF lines", "[General]\r\nDeviceType=3\r\n[Path]\r\nLastFolder=/x/\r\n"},
      {"spaces around", "[ General ]\n  DeviceType = 3  \n[Path]\nLastFolder= /x/\n"},
      {"keys before any section", "DeviceType=3\n[Path]\nLastFolder=/x/"},
      {"the last of two counts", "[General]\nDeviceType=1\nDeviceType=3\n" + values},
      {"binary line", "[General]\n\x01\x02=\xff\xfe\n" + values},
      // Nothing under a header that cannot be read belongs to a known group.
      {"broken header", "[General\nDeviceType=2\n[Path]\nLastFolder=/x/\n", kDevices},
      {"unquoted comma makes a list", "[Path]\nLastFolder=/a,b/\n", kDevices, Mdl_File::AppDir()},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    WriteFile(row.bytes);
    const Read r = ReadAll();
    EXPECT_EQ(r.device, row.device);
    EXPECT_EQ(r.folder, row.folder);
  }
}

// The close writes the window's values and keeps every other line as it was:
// the synthesizer's and the code page's settings above all.
TEST_F(Store, CloseKeepsEveryOtherGroupKeyAndComment) {
  // There is no [General] here, so the close has to add that group as well as change LastFolder
  // and add LastPlayFile within [Path].
  const QByteArray before =
      "\xEF\xBB\xBF# my settings\n"
      "[Synth]\nSoundfont=/sf/My Font.sf2\nAudioDriver=jack\n"
      "; which page\n[Text]\nCodePage=CP1252\n"
      "[Path]\nLastFolder=/old/\nodd line\n"
      "[Mine]\nColour=\"green, blue\"\n";
  WriteFile(before);
  Settings::WriteSettings("/midi/", "a.mid", 2, {}, true);
  const QByteArray after = ReadFile();
  for (const QByteArray& line : before.split('\n')) {
    // The one line whose value the close replaces; the others must be found whole, the first with
    // its byte-order mark.
    if (!line.startsWith("LastFolder=")) {
      EXPECT_TRUE(after.contains(line)) << line.toStdString();
    }
  }
  EXPECT_FALSE(QFile::exists(SettingsStore::StoreFile() + ".bak"));

  NextRun();
  QString soundfont, driver, page;
  const SettingsStore::Key synth("Synth");
  synth.ReadText("Soundfont", soundfont);
  synth.ReadText("AudioDriver", driver);
  SettingsStore::Key("Text").ReadText("CodePage", page);
  EXPECT_EQ(soundfont + "|" + driver + "|" + page, "/sf/My Font.sf2|jack|CP1252");
  const Read r = ReadAll();
  EXPECT_EQ(r.device, 2);
  EXPECT_EQ(r.folder + r.file, "/midi/a.mid");
  EXPECT_TRUE(r.tray);
  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  // The quotes must survive too: without them QSettings would read a list of two and toString
  // would give an empty text.
  EXPECT_EQ(ini.value("Mine/Colour").toString(), "green, blue");
}

// Files QSettings wrote read the same here, and the other way round.
TEST_F(Store, ValuesAsQSettingsWritesAndReadsThem) {
  // Each text but the first two holds something the format could trip over: outer spaces,
  // separators, a leading @, quotes, control characters, or letters beyond ASCII. The 7 behind
  // \x01 is a trap: written as \x1 and a bare 7 it would read back as the one character \x17. It
  // is added as a text of its own because C++ would join it to the escape in the same way.
  const QString texts[] = {
      "/midi/", "", " spaced ", "a;b", "k=v", "x,y", "@at", "@@two", "\"quoted\"",
      "back\\slash", "tab\there", "new\nline", QString("\x01") + "7", "é😀歌", "#hash",
      "[bracket]", "a\u00a0b",
  };
  {
    // QSettings writes its file at the latest when destroyed, so the block has to end before
    // NextRun reads it.
    QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
    for (int i = 0; i < int(std::size(texts)); ++i) {
      ini.setValue(QString("Qt/T%1").arg(i), texts[i]);
    }
    ini.setValue("Qt/N", 1234);
  }
  NextRun();
  {
    // One pass checks both ways: what QSettings wrote is read through qt, and the same texts go
    // out through ours for the QSettings below to read.
    SettingsStore::Key qt("Qt"), ours("Ours");
    for (int i = 0; i < int(std::size(texts)); ++i) {
      SCOPED_TRACE(texts[i].toStdString());
      // Tells a key that was not read from one that holds an empty text, which is among the
      // values.
      QString read = "<missing>";
      qt.ReadText(QString("T%1").arg(i), read);
      EXPECT_EQ(read, texts[i]);
      ours.WriteText(QString("T%1").arg(i), texts[i]);
    }
    int32_t number = 0;
    qt.ReadNumber("N", number);
    EXPECT_EQ(number, 1234);
  }
  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  EXPECT_EQ(ini.status(), QSettings::NoError);
  for (int i = 0; i < int(std::size(texts)); ++i)
    EXPECT_EQ(ini.value(QString("Ours/T%1").arg(i)).toString(), texts[i]);
}

// A U+FEFF where a reader starts decoding anew (the value's start, after an
// escape, inside quotes) would be dropped as a byte-order mark if it were
// written as it is.
TEST_F(Store, ByteOrderMarkCharactersInAValueReadBack) {
  // In order, the mark stands at the value's start, behind a control character that needs an
  // escape, inside the quotes a comma calls for, twice in a row, and behind a plain letter.
  const QString texts[] = {"\uFEFF/midi/", "\x13\uFEFF", "a, \uFEFFb", "\uFEFF\uFEFFa", "x\uFEFF"};
  {
    SettingsStore::Key ours("Ours");
    for (int i = 0; i < int(std::size(texts)); ++i) ours.WriteText(QString("T%1").arg(i), texts[i]);
  }
  NextRun();
  SettingsStore::Key ours("Ours");
  QSettings ini(SettingsStore::StoreFile(), QSettings::IniFormat);
  for (int i = 0; i < int(std::size(texts)); ++i) {
    SCOPED_TRACE(i);
    QString read = "<missing>";
    ours.ReadText(QString("T%1").arg(i), read);
    EXPECT_EQ(read, texts[i]);
    // The same file has to give the same text to QSettings, so the store cannot use a spelling
    // that only its own reader knows.
    EXPECT_EQ(ini.value(QString("Ours/T%1").arg(i)).toString(), texts[i]);
  }
}

// Nothing but a regular file is ever written, and through a symbolic link
// only the regular file it leads to, in its own folder.
TEST_F(Store, WritesOnlyInPlaceOfARegularFile) {
  const QString folder = config_->path() + "/Velmar";
  ASSERT_TRUE(QDir().mkpath(folder));
  // A folder of its own for the target, so that a file made beside the link can be told from one
  // made beside the target.
  const QString elsewhere = config_->path() + "/elsewhere";
  ASSERT_TRUE(QDir().mkpath(elsewhere));
  const QString target = elsewhere + "/real.ini";
  {
    QFile real(target);
    ASSERT_TRUE(real.open(QIODevice::WriteOnly));
    real.write("[Synth]\nAudioDriver=jack\n");
  }
  ASSERT_TRUE(QFile::link(target, SettingsStore::StoreFile()));
  Settings::WriteSettings("/midi/", "a.mid", 2, {}, false);
  // A rename onto the link's own path would have put a regular file in its place and left the
  // target as it was.
  EXPECT_TRUE(QFileInfo(SettingsStore::StoreFile()).isSymLink());
  QFile real(target);
  ASSERT_TRUE(real.open(QIODevice::ReadOnly));
  const QByteArray written = real.readAll();
  EXPECT_TRUE(written.startsWith("[Synth]\nAudioDriver=jack\n"));
  EXPECT_TRUE(written.contains("DeviceType=2"));
  EXPECT_EQ(QDir(folder).entryList(QDir::NoDotAndDotDot | QDir::AllEntries | QDir::Hidden),
            QStringList{"Tavik.ini"});
}

TEST_F(Store, AnythingButARegularFileIsLeftAsItIsWithOneMessage) {
  enum class Kind { Fifo, LinkToFifo, LinkToFolder, LinkToNothing, Folder };
  // For the link rows, "other" is the target: a FIFO, a folder, or, for the link to nothing, a
  // path that is not created.
  const std::pair<const char*, Kind> rows[] = {
      {"a folder", Kind::Folder},
      {"a link to a folder", Kind::LinkToFolder},
      {"a link to nothing", Kind::LinkToNothing},
      {"a FIFO", Kind::Fifo},  // read without blocking
      {"a link to a FIFO", Kind::LinkToFifo},
  };
  for (const auto& [name, kind] : rows) {
    SCOPED_TRACE(name);
    FreshConfig();
    const QString file = SettingsStore::StoreFile();
    const QString other = config_->path() + "/other";
    ASSERT_TRUE(QDir().mkpath(config_->path() + "/Velmar"));
    if (kind == Kind::Fifo || kind == Kind::LinkToFifo) {
      ASSERT_EQ(mkfifo(QFile::encodeName(kind == Kind::Fifo ? file : other).constData(), 0600), 0);
    }
    if (kind == Kind::LinkToFolder || kind == Kind::Folder) {
      ASSERT_TRUE(QDir().mkpath(kind == Kind::Folder ? file : other));
    }
    if (kind == Kind::LinkToFifo || kind == Kind::LinkToFolder || kind == Kind::LinkToNothing) {
      ASSERT_TRUE(QFile::link(other, file));
    }
    const QFileInfo was(file);

    testing::internal::CaptureStderr();
    // An ordinary open of a FIFO for reading waits until someone opens it for writing, and nobody
    // does here, so that this call returns at all is part of the test.
    ExpectDefaults();
    Settings::WriteSettings("/midi/", "a.mid", 1, {}, true);
    const std::string err = testing::internal::GetCapturedStderr();
    const std::string refusal = "SettingsStore::Save: cannot write";
    EXPECT_NE(err.find(refusal), std::string::npos) << err;
    // The first and the last place of the message are the same only if it stands there once,
    // though the close writes several values in two groups.
    EXPECT_EQ(err.find(refusal), err.rfind(refusal)) << err;

    const QFileInfo now(file);
    EXPECT_EQ(now.isSymLink(), was.isSymLink());
    EXPECT_EQ(now.symLinkTarget(), was.symLinkTarget());
    EXPECT_EQ(now.isDir(), was.isDir());
    struct stat info {};
    if (kind == Kind::Fifo || kind == Kind::LinkToFifo) {
      // stat follows links, so this covers the FIFO itself and the one behind the link; a regular
      // file put in place of either would fail here.
      ASSERT_EQ(stat(QFile::encodeName(file).constData(), &info), 0);
      EXPECT_TRUE(S_ISFIFO(info.st_mode));
    }
    EXPECT_EQ(QDir(config_->path() + "/Velmar").entryList(QDir::NoDotAndDotDot | QDir::AllEntries |
                                                           QDir::Hidden | QDir::System),
              QStringList{"Tavik.ini"});
  }
}

// A folder where the file should be: it cannot be read, and cannot be replaced.
TEST_F(Store, UnreadableFileReadsAsDefaultsAndLosesTheWrites) {
  ASSERT_TRUE(QDir().mkpath(SettingsStore::StoreFile()));
  ExpectDefaults();
  testing::internal::CaptureStderr();
  Settings::WriteSettings("/midi/", "a.mid", 1, {}, true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("SettingsStore::Save: cannot write"),
            std::string::npos);
  EXPECT_TRUE(QFileInfo(SettingsStore::StoreFile()).isDir());
}

TEST_F(Store, ReadOnlyFolderKeepsThePreviousFile) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into read-only folders";
  Settings::WriteSettings("/midi/", "a.mid", 4, {}, false);
  const QByteArray good = ReadFile();
  const QString folder = config_->path() + "/Velmar";
  // Without the right to write, no file can be made or renamed in the folder, so the save has to
  // fail. The right to enter it stays, so Tavik.ini can still be reached and read.
  ASSERT_TRUE(QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner));

  testing::internal::CaptureStderr();
  Settings::WriteSettings("/other/", "b.mid", 1, {}, true);
  const std::string err = testing::internal::GetCapturedStderr();
  // Given back before the checks, so that the temporary folder can be deleted afterwards whatever
  // they find.
  QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
  EXPECT_NE(err.find("SettingsStore::Save: cannot write"), std::string::npos);
  EXPECT_EQ(ReadFile(), good);
}

// What a close writes with these values, over files that hold them already
// but for the line a row is about.
const QByteArray kGeneral = "[General]\nDeviceType=1\nWindowView=0\nDeviceName=Synth\n";
// kGeneral and kPath together make a file that WriteTheValues has no reason to write; the tests
// below start from it or change one line of it.
const QByteArray kPath = "[Path]\nLastPlayFile=a.mid\nLastFolder=/midi/\n";
// The arguments match the lines above: device 1 is DeviceType=1, "Synth" is DeviceName, and false,
// not in the tray, is WindowView=0.
void WriteTheValues() { Settings::WriteSettings("/midi/", "a.mid", 1, "Synth", false); }

// A value written anew replaces only itself in its line; one written as it
// stands keeps its line, and a file that holds every value is not written.
TEST_F(Store, CloseChangesOnlyTheValuesItWritesAnew) {
  struct Row {
    const char* name;
    QByteArray before, after;
  };
  const QByteArray path = kPath;
  // Whether a value is written anew depends on what it reads as, not on its spelling: +01 reads as
  // 1, the number to write, and stays. In "/a;b/" ;where the first semicolon is inside the quotes
  // and belongs to the value, the second starts the comment; /midi/ then goes in without quotes. A
  // missing key goes to the end of its group: Synth, the last line, first gets its line end, then
  // WindowView=0 follows.
  const Row rows[] = {
      {"comment behind a value written anew",
       "[General]\nDeviceType=3 ; the synthesizer\nWindowView=0\nDeviceName=Synth\n" + path,
       "[General]\nDeviceType=1 ; the synthesizer\nWindowView=0\nDeviceName=Synth\n" + path},
      {"value as it stands, spaces and comment",
       "[General]\n  DeviceType = 1   ; mine\nWindowView=0\nDeviceName=Synth\n" + path,
       "[General]\n  DeviceType = 1   ; mine\nWindowView=0\nDeviceName=Synth\n" + path},
      {"number spelled otherwise", "[General]\nDeviceType=+01\nWindowView=0\nDeviceName=Synth\n" + path,
       "[General]\nDeviceType=+01\nWindowView=0\nDeviceName=Synth\n" + path},
      {"CRLF line", "[General]\r\nDeviceType=3\r\nWindowView=0\r\nDeviceName=Synth\r\n" + path,
       "[General]\r\nDeviceType=1\r\nWindowView=0\r\nDeviceName=Synth\r\n" + path},
      {"quoted value with a semicolon", kGeneral + "[Path]\nLastPlayFile=a.mid\nLastFolder=\"/a;b/\" ;where\n",
       kGeneral + "[Path]\nLastPlayFile=a.mid\nLastFolder=/midi/ ;where\n"},
      {"empty value with a comment", "[General]\nDeviceType=1\nWindowView=0\nDeviceName= ; later\n" + path,
       "[General]\nDeviceType=1\nWindowView=0\nDeviceName=Synth ; later\n" + path},
      {"empty value", "[General]\nDeviceType=1\nWindowView=0\nDeviceName=\n" + path,
       "[General]\nDeviceType=1\nWindowView=0\nDeviceName=Synth\n" + path},
      {"no line end at the end", path + kGeneral.chopped(1), path + kGeneral.chopped(1)},
      {"a value added behind a last line with no line end",
       path + "[General]\nDeviceType=1\nDeviceName=Synth",
       path + "[General]\nDeviceType=1\nDeviceName=Synth\nWindowView=0\n"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    WriteFile(row.before);
    WriteTheValues();
    // Compares the whole file, so a changed space, line end or order of lines fails as well.
    EXPECT_EQ(ReadFile(), row.after);
  }
}

// Each close is one write of the file at most: the number of times a new
// file takes the place of Tavik.ini tells.
TEST_F(Store, OneCloseWritesTheFileOnceOrNotAtAll) {
  struct Row {
    const char* name;
    QByteArray before;  // empty: no file
    int writes;
  };
  const Row rows[] = {
      {"first run", {}, 1},
      {"values changed", "[General]\nDeviceType=4\n", 1},
      {"values as they stand", kGeneral + kPath, 0},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    // The folder has to exist before it can be watched, also in the row that has no file.
    ASSERT_TRUE(QDir().mkpath(config_->path() + "/Velmar"));
    if (!row.before.isEmpty()) WriteFile(row.before);
    // Without blocking, read fails once no events are left, which ends the loop below; otherwise
    // it would wait for ever.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // Starts after WriteFile, so the test's own write is not counted. The folder is watched and
    // not the file, because a rename puts another file under the name and a watch on the old one
    // would not see the next.
    ASSERT_GE(inotify_add_watch(watch, QFile::encodeName(config_->path() + "/Velmar").constData(),
                                IN_MOVED_TO | IN_CLOSE_WRITE),
              0);
    WriteTheValues();
    // Aligned because the events are read in place as inotify_event.
    alignas(inotify_event) char events[4096];
    int replaced = 0;
    for (ssize_t got; (got = read(watch, events, sizeof events)) > 0;) {
      for (ssize_t at = 0; at < got;) {
        const auto* event = reinterpret_cast<const inotify_event*>(events + at);
        // A finished file renamed to Tavik.ini arrives as a move into the folder under that name;
        // the closing of written files is reported too but not counted.
        if ((event->mask & IN_MOVED_TO) && std::strcmp(event->name, "Tavik.ini") == 0) ++replaced;
        // Events differ in size: a fixed head, then len bytes for the name and its padding.
        at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
      }
    }
    close(watch);
    EXPECT_EQ(replaced, row.writes);
    NextRun();
    EXPECT_EQ(ReadAll().device, 1);
  }
}

// What a user or another program writes into the file while the window runs
// is there after the close: the close reads the file anew and changes only
// the window's values.
TEST_F(Store, EditsMadeWhileTheWindowRunsStay) {
  struct Row {
    const char* name;
    // Takes the bytes the window started from and returns what the other program leaves in the
    // file.
    std::function<QByteArray(const QByteArray&)> edit;
    const char* kept;  // in the file after the close
  };
  const Row rows[] = {
      {"a group added", [](const QByteArray& b) { return b + "[Mine]\nColour=green\n"; },
       "[Mine]\nColour=green\n"},
      {"a comment and a soundfont added",
       [](const QByteArray& b) { return "# mine\n[Synth]\nSoundfont=/sf/a.sf2\n" + b; },
       "# mine\n[Synth]\nSoundfont=/sf/a.sf2\n"},
      // The window's state at its close wins; the comment stays.
      {"a value of ours changed",
       [](QByteArray b) { return b.replace("LastFolder=/midi/", "LastFolder=/user/ ; mine"); },
       "LastFolder=/midi/ ; mine"},
      {"the file emptied", [](const QByteArray&) { return QByteArray(); }, "DeviceType=2"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    WriteFile(kGeneral + kPath);
    // Stands for the window's start. The edit after it goes into the same folder, so the store
    // gets no change of folder as a hint to read the file again.
    Read r = ReadAll();
    WriteFile(row.edit(kGeneral + kPath));
    // Device 2 differs from the 1 in the file, so this close has something to write in every row.
    Settings::WriteSettings(r.folder, r.file, 2, "Synth", r.tray);
    EXPECT_TRUE(ReadFile().contains(row.kept)) << ReadFile().toStdString();
    NextRun();
    r = ReadAll();
    EXPECT_EQ(r.device, 2);
    EXPECT_EQ(r.folder, "/midi/");
  }
}

// Run after run, every comment, unknown key and unreadable line stays in the
// file itself; nothing else is made beside it.
TEST_F(Store, TwoRunsOverACommentedFileKeepEverySettingAndComment) {
  const QByteArray before =
      "; Tavik's settings, kept by hand\n"
      "[General]\n"
      "DeviceType=1 ; the synthesizer\n"
      "WindowView=0 ; shown\n"
      "# the port I use\n"
      "DeviceName=Synth ; by name\n"
      "a line of my own\n"
      "[Path]\n"
      "LastFolder=/midi/ ; where my songs are\n"
      "LastPlayFile=a.mid ; the last one\n"
      "[Synth]\n"
      "Soundfont=/sf/mine.sf2 ; the good one\n"
      "Reverb=on\n";
  WriteFile(before);
  // The two closes differ in all five values, and each differs from the file before it, so every
  // line with a value is rewritten twice.
  Settings::WriteSettings("/songs/", "b.mid", 3, "Port B", true);
  NextRun();
  Settings::WriteSettings("/other/", "c.mid", 4, "Port C", false);
  NextRun();
  const QByteArray after = ReadFile();
  for (const QByteArray& line : before.split('\n')) {
    // A comment behind a value is looked for from its semicolon on, since the value before it may
    // change. With the semicolon at 0 or none at all (-1) the whole line must be there.
    const qsizetype comment = line.indexOf(';');
    const QByteArray kept = comment > 0 ? line.mid(comment) : line;
    EXPECT_TRUE(after.contains(kept)) << kept.toStdString() << " in\n" << after.toStdString();
  }
  const Read r = ReadAll();
  EXPECT_EQ(r.device, 4);
  EXPECT_EQ(r.folder + r.file, "/other/c.mid");
  EXPECT_FALSE(r.tray);
  EXPECT_EQ(Settings::ReadDeviceName(), "Port C");
  QString soundfont;
  // The loop above looks only for the comment on this line, so the value is checked by itself.
  SettingsStore::Key("Synth").ReadText("Soundfont", soundfont);
  EXPECT_EQ(soundfont, "/sf/mine.sf2");
  EXPECT_EQ(FolderEntries(), QStringList{"Tavik.ini"});
}

// The reader takes files of up to 1 MiB; a close that would make a larger one
// leaves the file as it is and says so, once.
TEST_F(Store, CloseNeverWritesAFileTheReaderWouldRefuse) {
  WriteFile("#\n");
  WriteTheValues();
  // The 2 is the size of "#\n", the file before the values were added.
  const qsizetype growth = ReadFile().size() - 2;  // what the values add to a comment line
  struct Row {
    const char* name;
    qsizetype after;  // the size the written file would have
    bool written;
  };
  const Row rows[] = {
      {"as large as the reader takes", SettingsStore::kMaxFileBytes, true},
      {"a byte larger", SettingsStore::kMaxFileBytes + 1, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    // One # and one line end around the x's make the file after - growth bytes long; the close
    // adds growth bytes and ends at exactly row.after.
    const QByteArray padding = "#" + QByteArray(row.after - growth - 2, 'x') + "\n";
    WriteFile(padding);
    testing::internal::CaptureStderr();
    WriteTheValues();
    const std::string err = testing::internal::GetCapturedStderr();
    if (row.written) {
      EXPECT_EQ(err, "");
      EXPECT_EQ(ReadFile().size(), row.after);
      NextRun();
      // A file of exactly the limit must not only be written but also read again by the next run.
      EXPECT_EQ(ReadAll().device, 1);
    } else {
      EXPECT_NE(err.find("cannot write " + SettingsStore::StoreFile().toStdString() +
                         ": it would be larger than 1 MiB"),
                std::string::npos)
          << err;
      EXPECT_EQ(ReadFile(), padding);
    }
  }
  // Grown past the limit by another program while the window runs.
  FreshConfig();
  WriteFile(kGeneral);
  ReadAll();
  // The # and the x's alone are one byte over the limit. The message differs from the one above:
  // here the file is too large already, there the close would have made it so.
  const QByteArray grown = kGeneral + "#" + QByteArray(SettingsStore::kMaxFileBytes, 'x');
  WriteFile(grown);
  testing::internal::CaptureStderr();
  Settings::WriteSettings("/b/", "b.mid", 2, "Synth", true);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("it is larger than 1 MiB"), std::string::npos);
  EXPECT_EQ(ReadFile(), grown);
}

// The system calls of a save, each of which a row makes fail.
struct Fault {
  const char* step = "";  // "open", "write", "half", "nothing", "fsync", "close", "rename", "trickle"
  // The errno the failing call sets; it stays 0 for "nothing" and "trickle", where no call reports
  // an error.
  int error = 0;
  // Counts the writes let through, so that "half" can pass the first and fail from the second on.
  int writes = 0;
};
// Global because the calls below capture nothing; with an empty step they all go through to the
// system.
Fault fault;

// Fails the way a system call does, with -1 and the reason in errno.
int Failed(int error) {
  errno = error;
  return -1;
}
bool At(const char* step) { return std::strcmp(fault.step, step) == 0; }

// Open, write, fsync, close and rename, in that order. The close really closes the file before it
// reports a failure, so no descriptor stays open from row to row.
const SettingsStore::SaveCalls kFaultyCalls{
    [](const char* path, int flags, mode_t mode) {
      return At("open") ? Failed(fault.error) : ::open(path, flags, mode);
    },
    [](int fd, const void* bytes, size_t size) -> ssize_t {
      if (At("write") || (At("half") && fault.writes > 0)) return Failed(fault.error);
      // Success with no byte written and no errno: the save has to end rather than try for ever,
      // and the row expects it to report a full disk.
      if (At("nothing")) return 0;
      ++fault.writes;
      if (At("half")) size /= 2;
      // At most 7 bytes a call, so the 43 bytes of next take at least seven writes, and the save
      // has to go on from where the last one stopped.
      if (At("trickle")) size = std::min<size_t>(size, 7);
      return ::write(fd, bytes, size);
    },
    [](int fd) { return At("fsync") ? Failed(fault.error) : ::fsync(fd); },
    [](int fd) { return ::close(fd) == 0 && At("close") ? Failed(fault.error) : 0; },
    [](const char* from, const char* to) {
      return At("rename") ? Failed(fault.error) : ::rename(from, to);
    }};

// Whichever step fails, the previous file stays byte for byte, with its mode,
// no temporary file is left, and the reason is the system's.
TEST_F(Store, SaveThatFailsAtAnyStepLeavesThePreviousFile) {
  struct Row {
    const char* name;
    Fault fault;
    const char* reason;  // "" when saved
  };
  const Row rows[] = {
      {"no room for a new file", {"open", ENOSPC}, "No space left on device"},
      {"the disk is full", {"write", ENOSPC}, "No space left on device"},
      {"the disk fills up halfway", {"half", ENOSPC}, "No space left on device"},
      {"a write that writes nothing", {"nothing"}, "No space left on device"},
      {"the quota is met", {"write", EDQUOT}, "Disk quota exceeded"},
      {"the data does not reach the disk", {"fsync", EIO}, "Input/output error"},
      {"the close reports the full disk", {"close", ENOSPC}, "No space left on device"},
      {"the rename is refused", {"rename", EACCES}, "Permission denied"},
      {"writes a few bytes at a time", {"trickle"}, ""},
  };
  const QByteArray previous = "; mine\n[General]\nDeviceType=3\n";
  const QByteArray next = "; mine\n[General]\nDeviceType=1\nWindowView=0\n";
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    FreshConfig();
    WriteFile(previous);
    // Mode 0640, so that a save which gives its new file other rights than the old one had is
    // caught below, also in the row that succeeds.
    ASSERT_TRUE(QFile::setPermissions(SettingsStore::StoreFile(),
                                      QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
    // The copy also sets the count of writes back to 0, which "half" needs in order to let its
    // first write through.
    fault = row.fault;
    EXPECT_EQ(SettingsStore::SaveFile(SettingsStore::StoreFile(), next, kFaultyCalls), row.reason);
    fault = {};
    // A reason that is not empty means the save failed, so the old bytes must still be there; with
    // an empty one the new bytes must be.
    EXPECT_EQ(ReadFile(), *row.reason ? previous : next);
    struct stat info {};
    ASSERT_EQ(stat(QFile::encodeName(SettingsStore::StoreFile()).constData(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    EXPECT_EQ(FolderEntries(), QStringList{"Tavik.ini"});
  }
}

}  // namespace
