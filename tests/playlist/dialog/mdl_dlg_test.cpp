/*
 * Drives ShowFileDialog against a fake dialog layer, so that no window opens, and checks both
 * directions of the exchange. Call holds one set of arguments with working defaults; a test
 * changes the few it is about and runs it on a fresh FakeLayer. The layer copies the record it is
 * handed before it writes its answer, so layer.seen shows what went into the dialog while Call's
 * own fields show what came back to the caller. The tables vary one rule at a time: which dialog
 * runs, its flags, how the initial name is built, and how the default extension is picked.
 */
#include "playlist/dialog/mdl_dlg.h"

#include <gtest/gtest.h>

#include <QFileInfo>
#include <string>

#include "playlist/paths/mdl_file.h"

// googletest looks for a printer in the namespace of the argument's type, so this one has to sit
// where QString does. Failed comparisons then show readable text instead of a list of single
// characters.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString& text, std::ostream* out) { *out << '"' << text.toStdString() << '"'; }
QT_END_NAMESPACE

namespace {

using namespace FileDialogs;
using Mdl_Dlg::ShowFileDialog;

// A real NUL inside a C literal would end fromUtf8() early, so the tests write '|' and swap it
// afterwards.
QString Nul(const char* text) { return QString::fromUtf8(text).replace(QLatin1Char('|'), QChar(0)); }

// Label and pattern alternate, each closed by a NUL. Filter indexes count the pairs from 1: 1 is
// *.mid, 2 is *.*.
const QString kFilter = QString::fromUtf8("midiファイル|*.mid|全てのファイル|*.*|").replace('|', QChar(0));

// Records the dialog that ran and answers as a user would.
class FakeLayer : public DialogLayer {
 public:
  bool GetOpenFileName(DialogRecord& r) override { return Run("open", r); }
  bool GetSaveFileName(DialogRecord& r) override { return Run("save", r); }
  bool GetOpenFileNamePreview(DialogRecord& r) override { return Run("open preview", r); }
  bool GetSaveFileNamePreview(DialogRecord& r) override { return Run("save preview", r); }

  // Stays "none" when no dialog is called, which is how a refused Kind is recognised.
  std::string ran = "none";
  DialogRecord seen;
  bool choose = true;
  // The several-files form: folder, names, then an empty entry. It is 19 characters long with its
  // NULs.
  QString answer = Nul("/midi|a.mid|b.mid||");
  // Differs from the 0 and 1 that the calls start with, so an index written back is told from one
  // left alone.
  int32_t closingFilter = 2;

 private:
  // The copy must be taken before File is overwritten, or the tests would see the answer in place
  // of the initial name. A cancel returns before anything in the record changes.
  bool Run(const char* name, DialogRecord& r) {
    ran = name;
    seen = r;
    if (!choose) return false;
    // Overwrites the first 19 characters and keeps the rest, so the buffer's length stays the same
    // and the old padding follows the answer.
    r.File.replace(0, answer.size(), answer);
    r.FilterIndex = closingFilter;
    return true;
  }
};

// The arguments are fields because ShowFileDialog writes to some of them, and the tests read them
// after the call.
struct Call {
  uint8_t kind = 2, multi = 1;
  QString initDir = "/midi/", fileName = "a.mid", defExt = "*.mid";
  int32_t filterIndex = 0;
  QString result;

  void Run(FakeLayer& layer) {
    result = ShowFileDialog(layer, kind, multi, QString::fromUtf8("再生するMidiファイルを開く"),
                            initDir, fileName, defExt, kFilter, filterIndex);
  }
};

// Positions count from 1: the last dot of "a.b.c" is at index 3 and gives 4. A search text that is
// not exactly one character gives -1, even where it occurs.
TEST(LastCharPos, FromTheEnd) {
  EXPECT_EQ(Mdl_Dlg::LastCharPos("a.b.c", "."), 4);
  EXPECT_EQ(Mdl_Dlg::LastCharPos(".abc", "."), 1);
  EXPECT_EQ(Mdl_Dlg::LastCharPos("abc", "."), -1);
  EXPECT_EQ(Mdl_Dlg::LastCharPos("", "."), -1);
  EXPECT_EQ(Mdl_Dlg::LastCharPos("a.b.c", ".c"), -1);
  EXPECT_EQ(Mdl_Dlg::LastCharPos("a.b.c", ""), -1);
}

TEST(ShowFileDialog, KindsFlagsAndResultForms) {
  // The two flag sets differ in bit 0x1000 alone, which Kind 0 has and the other kinds lack.
  constexpr uint32_t kOpen = 0x281806, kOther = 0x280806, kMulti = OFN_ALLOWMULTISELECT;
  struct Case {
    uint8_t kind, multi;
    const char* ran;
    uint32_t flags;
    bool whole;
  };
  // The flag and the uncut result are separate outcomes. MultiMode 0 gives neither and 1 gives
  // both; 2 gives both to Kind 0 and neither to Kind 1, and 3 does the reverse. Kind 2 with 2,
  // Kind 3 with 3, and the rows with 4 and 255 get the whole buffer without the flag.
  const Case cases[] = {
      {2, 1, "open preview", kOther | kMulti, true},  // the player's call
      {0, 1, "open", kOpen | kMulti, true},
      {1, 1, "save", kOther | kMulti, true},
      {3, 1, "save preview", kOther | kMulti, true},
      {0, 0, "open", kOpen, false},
      {2, 0, "open preview", kOther, false},
      {0, 2, "open", kOpen | kMulti, true},
      {1, 2, "save", kOther, false},
      {2, 2, "open preview", kOther, true},
      {0, 3, "open", kOpen, false},
      {1, 3, "save", kOther | kMulti, true},
      {3, 3, "save preview", kOther, true},
      {0, 4, "open", kOpen, true},
      {1, 255, "save", kOther, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Kind " << int(c.kind) << ", MultiMode " << int(c.multi));
    FakeLayer layer;
    Call call;
    call.kind = c.kind;
    call.multi = c.multi;
    call.Run(layer);
    EXPECT_EQ(layer.ran, c.ran);
    EXPECT_EQ(layer.seen.Flags, c.flags);
    // A cut result ends at the first NUL, which leaves "/midi", 5 characters. The fake gives its
    // two-file answer even to single-file calls so that this cut shows.
    ASSERT_EQ(call.result.size(), c.whole ? Mdl_Dlg::kFileBufferSize : 5);
    EXPECT_TRUE(call.result.startsWith(c.whole ? layer.answer : "/midi"));
    EXPECT_EQ(call.filterIndex, 2);
  }
}

TEST(ShowFileDialog, RecordTakesTheArguments) {
  FakeLayer layer;
  Call call;
  call.filterIndex = 1;
  call.Run(layer);
  EXPECT_EQ(layer.seen.Title, QString::fromUtf8("再生するMidiファイルを開く"));
  EXPECT_EQ(layer.seen.InitialDir, "/midi/");
  EXPECT_EQ(layer.seen.Filter, kFilter);
  EXPECT_EQ(layer.seen.FilterIndex, 1);
  EXPECT_EQ(layer.seen.DefExt, "*.mid");
  EXPECT_EQ(layer.seen.MaxFile, Mdl_Dlg::kFileBufferSize - 1);

  // The uncut buffer can go straight to the parser, which stops at the double NUL and ignores the
  // padding behind it.
  QStringList list;
  Mdl_File::ParseDialogFiles(call.result, list);
  EXPECT_EQ(list, QStringList({"/midi/a.mid", "/midi/b.mid"}));
}

TEST(ShowFileDialog, CancelLeavesFilterIndex) {
  FakeLayer layer;
  layer.choose = false;
  Call call;
  call.filterIndex = 1;
  call.Run(layer);
  EXPECT_EQ(call.result, "");
  EXPECT_EQ(call.filterIndex, 1);
}

TEST(ShowFileDialog, KindOutOfRangeShowsNothing) {
  FakeLayer layer;
  Call call;
  call.kind = 4;
  call.Run(layer);
  EXPECT_EQ(layer.ran, "none");
  EXPECT_EQ(call.result, "");
}

TEST(ShowFileDialog, InitialNames) {
  struct Case {
    uint8_t kind;
    const char* fileName;
    const char* defExt;
    const char* shown;  // the buffer up to its padding; nullptr for all NUL
  };
  // Kind 1 replaces the extension after the last dot; the other kinds add one just where the name
  // has none. An empty name becomes ".mid", and an empty default extension blanks the whole
  // buffer, name included.
  const Case cases[] = {
      {1, "song.txt", "*.mid", "song.mid"},
      {0, "song.txt", "*.mid", "song.txt"},
      {2, "song.txt", "*.mid", "song.txt"},
      {3, "song.txt", "*.mid", "song.txt"},
      {1, "my.song.txt", "*.mid", "my.song.mid"},
      {0, "song", "*.mid", "song.mid"},
      {1, "song", "*.mid", "song.mid"},
      {2, "", "*.mid", ".mid"},
      {1, "song.txt", "", nullptr},
      {0, "song", "", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "Kind " << int(c.kind) << " " << c.fileName << " " << c.defExt);
    FakeLayer layer;
    Call call;
    call.kind = c.kind;
    call.fileName = c.fileName;
    call.defExt = c.defExt;
    call.Run(layer);
    const QString& buffer = layer.seen.File;
    ASSERT_EQ(buffer.size(), Mdl_Dlg::kFileBufferSize);
    const QString expected = c.shown ? QString(c.shown).leftJustified(buffer.size(), ' ')
                                     : QString(buffer.size(), QChar(0));
    EXPECT_EQ(buffer, expected);
    EXPECT_EQ(call.fileName, c.fileName);
  }
}

// The name alone overfills the buffer, so the added ".mid" falls past the end and no closing NUL
// is kept.
TEST(ShowFileDialog, LongInitialNameIsCut) {
  FakeLayer layer;
  Call call;
  call.fileName = QString(3000, 'x');
  call.Run(layer);
  EXPECT_EQ(layer.seen.File, QString(Mdl_Dlg::kFileBufferSize, 'x'));
}

TEST(ShowFileDialog, DefaultExtensionFromTheFilter) {
  struct Case {
    int32_t filterIndex;
    const char* defExt;
  };
  // "*.*" is replaced by the pattern of the chosen filter. Indexes below 1 count as the first
  // pair; index 2 finds "*.*" again and 7 lies past the list, and both give an empty extension.
  const Case cases[] = {{0, "*.mid"}, {1, "*.mid"}, {-3, "*.mid"}, {2, ""}, {7, ""}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.filterIndex);
    FakeLayer layer;
    Call call;
    call.defExt = "*.*";
    call.filterIndex = c.filterIndex;
    call.Run(layer);
    EXPECT_EQ(call.defExt, c.defExt);
    EXPECT_EQ(layer.seen.DefExt, c.defExt);
    // An empty extension blanks the buffer, so its first character tells whether "a.mid" survived.
    EXPECT_EQ(layer.seen.File.front(), *c.defExt ? QChar('a') : QChar(0));
  }
}

TEST(ShowFileDialog, ProgramFolderAndName) {
  FakeLayer layer;
  Call call;
  // Both placeholders are replaced in the caller's own variables. The expected name is that of
  // this test's executable, so renaming the binary breaks the test.
  call.initDir = "App.Path";
  call.fileName = "App.EXEName";
  call.Run(layer);
  const QFileInfo exe(Mdl_File::ExePath());
  EXPECT_EQ(call.initDir, exe.absolutePath());
  EXPECT_EQ(call.fileName, "dialogs_test");
  EXPECT_EQ(layer.seen.InitialDir, call.initDir);
  EXPECT_TRUE(layer.seen.File.startsWith("dialogs_test.mid "));
}

}  // namespace
