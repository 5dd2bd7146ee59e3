/*
 * Tests the path and list helpers that turn dialog answers, command lines and drops into lists of
 * files, and those that look files up on disk. The text helpers are checked with plain tables; the
 * ones that search a folder run on temporary files made for the test. The list tests start with
 * stale entries, which shows whether a call replaces the list or leaves it alone. One rule recurs:
 * a folder part keeps its closing slash, so folder and name can be joined as they are.
 */
#include "playlist/paths/mdl_file.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QUrl>

// Has to be in QString's namespace for googletest to find it.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

using namespace Mdl_File;

namespace {

// Builds a text in which each '|' stands for a NUL.
QString Nul(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('|'), QChar(0)); }

// Leaves an empty file, closed when the function returns. The folder must exist already, since
// opening a file doesn't create it.
void Touch(const QString& path) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
}

TEST(TrimAtNull, CutsAtFirstNul) {
  EXPECT_EQ(TrimAtNull(Nul("ab|cd|")), "ab");
  EXPECT_EQ(TrimAtNull(Nul("|ab")), "");
  EXPECT_EQ(TrimAtNull("abc"), "abc");
  EXPECT_EQ(TrimAtNull(""), "");
}

TEST(AppDir, IsTheExecutablesFolderWithOneSlash) {
  const QString dir = AppDir();
  ASSERT_TRUE(dir.endsWith('/'));
  EXPECT_FALSE(dir.endsWith("//"));
  // Joins the folder with the program's own file name; the result must be a runnable file, which a
  // wrong folder would hardly give.
  EXPECT_TRUE(QFileInfo(dir + FilePart(ExePath())).isExecutable());
}

TEST(PathParts, LastSlashScan) {
  struct Case {
    const char* path;
    bool split;
    const char* folder;
    const char* name;
  };
  // The cut comes after the last slash, so "/a.mid" gives "/" and "a.mid". Without a slash both
  // parts are empty, even though "song.mid" is a name.
  const Case cases[] = {
      {"/midi/song.mid", true, "/midi/", "song.mid"},
      {"/midi/", true, "/midi/", ""},
      {"/a.mid", true, "/", "a.mid"},
      {"song.mid", false, "", ""},
      {"", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(DirPart(c.path), c.folder);
    EXPECT_EQ(FilePart(c.path), c.name);
    // These old values show that SplitPath writes to neither output when it returns false.
    QString folder = "old folder", name = "old name";
    EXPECT_EQ(SplitPath(c.path, folder, name), c.split);
    EXPECT_EQ(folder, c.split ? QString(c.folder) : "old folder");
    EXPECT_EQ(name, c.split ? QString(c.name) : "old name");
  }
}

TEST(SplitCommandLine, EverySpaceSeparates) {
  struct Case {
    const char* text;
    QStringList entries;
  };
  // A text with n spaces gives n + 1 entries, so two spaces in a row leave an empty one between
  // them and the empty text gives one empty entry. Quotes have no meaning here: a quoted path with
  // a space is split in two.
  const Case cases[] = {
      {"a.mid", {"a.mid"}},
      {"a.mid b.mid", {"a.mid", "b.mid"}},
      {"a.mid  b.mid", {"a.mid", "", "b.mid"}},
      {" ", {"", ""}},
      {"", {""}},
      {" a.mid ", {"", "a.mid", ""}},
      {"\"/My Files/a.mid\"", {"\"/My", "Files/a.mid\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    QStringList list = {"x", "y", "z", "w"};
    SplitCommandLine(c.text, list);
    EXPECT_EQ(list, c.entries);
  }
}

TEST(ParseDialogFiles, BothBufferForms) {
  struct Case {
    const char* buffer;
    QStringList entries;
  };
  // A first part followed by further names is their folder; standing alone it is the file itself.
  // An empty part ends the list, so old buffer contents behind the double NUL are ignored. The
  // slash is added without looking at the folder, which is why "/" gives "//a.mid".
  const Case cases[] = {
      {"/midi|a.mid|b.mid||", {"/midi/a.mid", "/midi/b.mid"}},
      {"/midi/a.mid||", {"/midi/a.mid"}},
      // what the buffer held before the dialog follows the answer
      {"/midi|a.mid|b.mid||old name   ", {"/midi/a.mid", "/midi/b.mid"}},
      {"/midi/a.mid||   ", {"/midi/a.mid"}},
      {"/|a.mid|b.mid||", {"//a.mid", "//b.mid"}},
      // not the dialog's form: no NUL ends the list
      {"/midi|a.mid|b.mid", {"/midi/a.mid", "/midi/b.mid"}},
      {"/midi/a.mid", {"/midi/a.mid"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.buffer);
    QStringList list = {"x", "y", "z"};
    ParseDialogFiles(Nul(c.buffer), list);
    EXPECT_EQ(list, c.entries);
  }
}

TEST(ListDroppedFiles, ReplacesTheListInDropOrder) {
  QStringList list = {"1", "2", "3", "4", "5"};
  QMimeData drop;
  // The web address is skipped because it names no local file; the others keep the order of the
  // drop, not that of the alphabet.
  drop.setUrls({QUrl::fromLocalFile("/midi/c.mid"), QUrl("https://example.org/x.mid"),
                QUrl::fromLocalFile("/midi/a b.mid"), QUrl::fromLocalFile("/b.mid")});
  ListDroppedFiles(drop, list);
  EXPECT_EQ(list, QStringList({"/midi/c.mid", "/midi/a b.mid", "/b.mid"}));

  QMimeData text;
  text.setText("/midi/d.mid");
  ListDroppedFiles(text, list);
  // A drop without file addresses leaves the three entries of the previous one in place.
  EXPECT_EQ(list.size(), 3);
}

class LongNames : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    root_ = tmp_.path() + "/";
    // The subfolder must exist before sub/x.txt can be created in it.
    ASSERT_TRUE(QDir().mkpath(root_ + "sub"));
    for (const char* name : {"Song File One.mid", "b.mid", "a[1].mid", ".hidden.mid", "sub/x.txt"})
      Touch(root_ + name);
  }
  QTemporaryDir tmp_;
  QString root_;
};

TEST_F(LongNames, FirstMatchInTheFolderPart) {
  struct Case {
    const char* pattern;
    const char* name;
  };
  // The result is the bare name, without its folder, or empty when nothing matches. Four files fit
  // "*.mid", and the hidden one counts and comes first. Brackets are plain characters and case
  // matters, so "A[1].mid" finds nothing. Folders match as well as files, but a pattern that ends
  // in a slash has no name to look for.
  const Case cases[] = {
      {"Song File One.mid", "Song File One.mid"},
      {"Song*", "Song File One.mid"},
      {"?.mid", "b.mid"},
      {"*.mid", ".hidden.mid"},
      {"a[1].mid", "a[1].mid"},
      {"A[1].mid", ""},
      {"sub", "sub"},
      {"sub/*.mid", ""},
      {"sub/*", "x.txt"},
      {"nothing.mid", ""},
      {"*.none", ""},
      {"sub/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pattern);
    EXPECT_EQ(LongFileName(root_ + c.pattern), c.name);
  }
}

TEST_F(LongNames, PathWithoutFolderIsSearchedInTheCurrentFolder) {
  // The current folder belongs to the whole process, so it is put back at the end for the tests
  // that follow.
  const QString before = QDir::currentPath();
  ASSERT_TRUE(QDir::setCurrent(root_));
  EXPECT_EQ(LongFileName("b.mid"), "b.mid");
  EXPECT_EQ(LongFileName("Song*"), "Song File One.mid");
  EXPECT_EQ(LongFileName("x.txt"), "");
  QDir::setCurrent(before);
}

TEST_F(LongNames, CommandLineEntriesKeepTheirFolder) {
  QStringList list = {"stored entry"};
  // With no arguments the stored list stays as it was.
  ListCommandLineFiles({}, list);
  EXPECT_EQ(list, QStringList({"stored entry"}));

  // What names nothing stays as given, so that the window can say which entry failed.
  ListCommandLineFiles(
      {root_ + "Song File One.mid", root_ + "gone.mid", root_ + "?.mid", root_ + "*.none"}, list);
  // LongFileName drops the folder, so it has to be put back in front: "?.mid" becomes the full
  // path of b.mid.
  EXPECT_EQ(list, QStringList({root_ + "Song File One.mid", root_ + "gone.mid", root_ + "b.mid",
                               root_ + "*.none"}));

  ListCommandLineFiles({"#1", "#007"}, list);  // the program's own songs are no files
  EXPECT_EQ(list, QStringList({"#1", "#007"}));
}

}  // namespace

namespace {

// Each row: the files in the song's folder Band/ (the song is Band/song.mid),
// and the one the song plays with.
TEST(SongSoundfont, BesideTheSongByItsNameElseByItsFolders) {
  struct Row {
    const char* name;
    QStringList files;
    QString own;  // "" for none
  };
  // The song's base name is tried before the folder's name, and for each of them .sf2 before .sf3.
  // The suffix matches in either case, and the result keeps the spelling found on disk.
  // "song.mid.sf2" doesn't count, as the base name is "song".
  const Row rows[] = {
      {"the song's base name", {"song.sf2", "Band.sf2"}, "song.sf2"},
      {"an .sf3 by the song's name", {"song.sf3", "Band.sf2"}, "song.sf3"},
      {".sf2 before .sf3", {"song.sf3", "song.sf2"}, "song.sf2"},
      {"the folder's name", {"Band.sf3", "other.sf2"}, "Band.sf3"},
      {"a suffix in capitals", {"song.SF2"}, "song.SF2"},
      {"neither", {"other.sf2", "song.mid.sf2", "Band"}, ""},
      {"a folder is no soundfont", {"song.sf2/"}, ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    // Each row gets a folder of its own, or a soundfont from an earlier row could answer for this
    // one.
    QTemporaryDir dir;
    const QString band = dir.filePath("Band") + '/';
    ASSERT_TRUE(QDir().mkpath(band));
    for (const QString& f : r.files) {
      // A closing slash in the table asks for a folder of that name instead of a file.
      if (f.endsWith('/')) QDir().mkpath(band + f);
      else Touch(band + f);
    }
    Touch(band + "song.mid");
    EXPECT_EQ(SongSoundfont(band + "song.mid"), r.own.isEmpty() ? QString() : band + r.own);
  }
  // One of the program's own songs has no folder to search, so it gets no soundfont.
  EXPECT_EQ(SongSoundfont("#1"), "");
}

}  // namespace
