/*
 * Runs the real Qt dialogs on files in a temporary folder and checks what ShowFileDialog returns.
 * A dialog blocks its caller in an event loop of its own, so a test first arms WhenShows with the
 * user's actions and then makes the call; a timer runs those actions from inside the dialog's
 * loop. The actions must end by accepting or rejecting the dialog, since nothing else closes it
 * once they have begun. The last test skips ShowFileDialog and hands a record directly to
 * QtDialogLayer.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTimer>
#include <functional>

#include "playlist/dialog/mdl_dlg.h"
#include "playlist/paths/mdl_file.h"

namespace {

const QString kFilter = QString::fromUtf8("midiファイル|*.mid|全てのファイル|*.*|").replace('|', QChar(0));

// Acts on the first shown dialog of type T once it shows. After 10 s it
// rejects every dialog instead, so that a dialog which never shows fails the
// test rather than hanging it.
template <typename T>
void WhenShows(const std::function<void(T&)>& act) {
  // Timer and counter live on the heap because this function returns before the first tick. The
  // handler holds copies of both pointers and of act.
  auto* timer = new QTimer;
  auto* waited = new int(0);
  // The timer is still emitting its signal when this runs, so it may not be deleted on the spot.
  // After this call the counter is gone and must not be read.
  const auto finish = [=] {
    timer->stop();
    timer->deleteLater();
    delete waited;
  };
  QObject::connect(timer, &QTimer::timeout, [=] {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<T*>(widget);
      if (dialog && dialog->isVisible()) {
        // Has to come before act(), which may process events itself; a timer still running would
        // then act on the same dialog again.
        finish();
        act(*dialog);
        return;
      }
    }
    // At 20 ms a tick, the 500th tick reaches 10000 and falls through to the rejection.
    if ((*waited += 20) < 10000) return;
    finish();
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (auto* dialog = qobject_cast<QDialog*>(widget)) dialog->reject();
  });
  timer->start(20);
}

void WhenDialogShows(const std::function<void(QFileDialog&)>& act) { WhenShows<QFileDialog>(act); }

// Keeps the event loop turning while it waits, since results from background work arrive as
// events. It gives up after about 5 s and asks the condition once more, so a result that came in
// the last round still counts.
bool Soon(const std::function<bool()>& done) {
  QElapsedTimer waited;
  waited.start();
  while (!done() && waited.elapsed() < 5000) QApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

bool ShowsSoon(const QLabel& pane, const char* text) {
  return Soon([&] { return pane.text().contains(QString::fromUtf8(text)); });
}

// Moves the highlight of the dialog's file list as a click does, once the
// folder, which loads in the background, shows the file.
void Highlight(QFileDialog& dialog, const QString& name) {
  // "listView", like "fileNameEdit" below, is an object name inside Qt's own file dialog. A native
  // system dialog has no such child, and the assertion would fail.
  auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
  ASSERT_NE(view, nullptr);
  auto* files = qobject_cast<QFileSystemModel*>(view->model());
  ASSERT_NE(files, nullptr);
  const QString path = dialog.directory().filePath(name);
  // An assertion that fails here leaves just this helper; the calling test goes on.
  ASSERT_TRUE(Soon([&] { return files->index(path).isValid(); }));
  view->setCurrentIndex(files->index(path));
}

void TypeName(QFileDialog& dialog, const QString& text) {
  auto* edit = dialog.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
  ASSERT_NE(edit, nullptr);
  edit->setText(text);
}

class QtDialog : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(tmp_.isValid());
    // a.mid: format 0, 96 ticks a quarter, nothing but its track's end
    const QByteArray song("MThd\0\0\0\6\0\0\0\1\0\x60MTrk\0\0\0\4\0\xff\x2f\0", 26);
    // b.mid stays empty so that it is a file the player can't play, and c.txt is one that the
    // *.mid filter leaves out.
    for (const char* name : {"a.mid", "b.mid", "c.txt"}) {
      QFile file(tmp_.path() + "/" + name);
      ASSERT_TRUE(file.open(QIODevice::WriteOnly));
      if (name[0] == 'a') file.write(song);
    }
  }
  QTemporaryDir tmp_;
};

TEST_F(QtDialog, OpenWithPreviewChoosesTwoFiles) {
  WhenDialogShows([](QFileDialog& dialog) {
    EXPECT_EQ(dialog.windowTitle(), QString::fromUtf8("再生するMidiファイルを開く"));
    EXPECT_EQ(dialog.fileMode(), QFileDialog::ExistingFiles);
    auto* pane = dialog.findChild<QLabel*>(QStringLiteral("songPreview"));
    ASSERT_NE(pane, nullptr);
    // The unplayable file goes first, so each expected text has to come from a change of highlight
    // rather than linger from the step before.
    Highlight(dialog, "b.mid");
    EXPECT_TRUE(ShowsSoon(*pane, "再生できません")) << pane->text().toStdString();
    Highlight(dialog, "a.mid");
    EXPECT_TRUE(ShowsSoon(*pane, "再生できます")) << pane->text().toStdString();
    // nameFilters() counts from 0 and the filter index from 1, so entry 1 comes back as 2 below.
    dialog.selectNameFilter(dialog.nameFilters().at(1));
    // Several names are typed in quotes with a space between them, the form QFileDialog reads as a
    // list.
    TypeName(dialog, "\"a.mid\" \"b.mid\"");
    static_cast<QDialog&>(dialog).accept();  // QFileDialog hides it
  });
  QString folder = tmp_.path() + "/", name = "a.mid", defExt = "*.mid";
  int32_t filterIndex = 0;
  const QString result = Mdl_Dlg::ShowFileDialog(2, 1, QString::fromUtf8("再生するMidiファイルを開く"),
                                                 folder, name, defExt, kFilter, filterIndex);
  QStringList list;
  Mdl_File::ParseDialogFiles(result, list);
  EXPECT_EQ(list, QStringList({tmp_.path() + "/a.mid", tmp_.path() + "/b.mid"}));
  EXPECT_EQ(filterIndex, 2);
}

TEST_F(QtDialog, SaveAddsTheDefaultExtensionAndCuts) {
  WhenDialogShows([](QFileDialog& dialog) {
    EXPECT_EQ(dialog.acceptMode(), QFileDialog::AcceptSave);
    TypeName(dialog, "new");
    static_cast<QDialog&>(dialog).accept();  // QFileDialog hides it
  });
  // The typed name has no extension and gets ".mid" from defExt, while "old.txt" is dropped.
  // MultiMode 0 cuts the result at its first NUL, so it can be compared with a plain path.
  QString folder = tmp_.path(), name = "old.txt", defExt = "*.mid";
  int32_t filterIndex = 1;
  const QString result =
      Mdl_Dlg::ShowFileDialog(1, 0, "save", folder, name, defExt, kFilter, filterIndex);
  EXPECT_EQ(result, tmp_.path() + "/new.mid");
  EXPECT_EQ(filterIndex, 1);
}

TEST_F(QtDialog, CancelGivesNothing) {
  WhenDialogShows([](QFileDialog& dialog) {
    // Kind 0 opens the dialog without the song pane.
    EXPECT_EQ(dialog.findChild<QLabel*>(QStringLiteral("songPreview")), nullptr);
    dialog.reject();
  });
  QString folder = tmp_.path(), name = "a.mid", defExt = "*.mid";
  int32_t filterIndex = 1;
  EXPECT_EQ(Mdl_Dlg::ShowFileDialog(0, 1, "open", folder, name, defExt, kFilter, filterIndex), "");
  EXPECT_EQ(filterIndex, 1);
}

TEST_F(QtDialog, SaveRefusesAFolderThatDoesNotExist) {
  bool warned = false;
  WhenDialogShows([&](QFileDialog& dialog) {
    // The warning opens while accept() is still running and blocks it, so the box's handler must
    // be armed beforehand.
    WhenShows<QMessageBox>([&](QMessageBox& box) {
      warned = true;
      box.accept();
    });
    TypeName(dialog, "nowhere/new.mid");
    static_cast<QDialog&>(dialog).accept();
    EXPECT_TRUE(dialog.isVisible());
    // The refused dialog stays open, and the timer that would have rejected it after 10 s has
    // already stopped. Without this line the test would hang.
    dialog.reject();
  });
  QString folder = tmp_.path(), name = "", defExt = "*.mid";
  int32_t filterIndex = 1;
  EXPECT_EQ(Mdl_Dlg::ShowFileDialog(1, 0, "save", folder, name, defExt, kFilter, filterIndex), "");
  EXPECT_TRUE(warned);
}

TEST_F(QtDialog, AnswerLongerThanTheBufferFails) {
  WhenDialogShows([](QFileDialog& dialog) {
    TypeName(dialog, "a.mid");
    static_cast<QDialog&>(dialog).accept();
  });
  FileDialogs::DialogRecord record;
  // "/a.mid" alone takes 6 characters, so with the folder in front the answer can't fit in 7. The
  // call has to fail as a whole: it reports to stderr and leaves the buffer as it was, with no
  // partial path.
  record.InitialDir = tmp_.path();
  record.File = QString(8, QChar(0));
  record.MaxFile = 7;
  record.Flags = FileDialogs::OFN_FILEMUSTEXIST;
  FileDialogs::QtDialogLayer layer(nullptr);
  // Capturing starts just before the call. The message is searched for rather than compared, so
  // other output on stderr does no harm.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(layer.GetOpenFileName(record));
  EXPECT_NE(testing::internal::GetCapturedStderr().find("FileDialogs::GetOpenFileName: "),
            std::string::npos);
  EXPECT_EQ(record.File, QString(8, QChar(0)));
}

}  // namespace
