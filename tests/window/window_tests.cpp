// The window under the offscreen platform, with the real engine playing into
// event-log devices and the settings in a fresh config folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <csignal>
#include <memory>

#include "engine/mdl_midi.h"
#include "platform/midi/event_log_device.h"
#include "platform/midi/notify_queue.h"
#include "platform/shell/tray_host.h"
#include "window/settings_steps.h"
#include "platform/store/settings_store.h"
#include "playlist/mdl_file.h"
#include "test_songs.h"
#include "tray/mdl_window.h"
#include "window/frm_main.h"
#include "window/run_window.h"

namespace {

const QString kSong = testsongs::Fixture(QStringLiteral("valid/scale-format0.mid"));
const QString kSong2 = testsongs::Fixture(QStringLiteral("valid/two-tracks-format1.mid"));
const QString kSong3 = testsongs::Fixture(QStringLiteral("valid/running-status.mid"));

class FakeTray final : public shell::TrayHost {
 public:
  bool Available() const override { return available; }
  void Add(QObject*, uint32_t, const QIcon&, const QString&) override { shown = true; }
  void Remove() override { shown = false; }
  QRect AreaRect() const override { return {}; }
  void Zoom(const QRect&, const QRect&) override {}

  bool available = true;
  bool shown = false;
};

// Answers the open dialog with a prepared buffer, or cancels.
class FakeDialogs final : public FileDialogs::DialogLayer {
 public:
  bool GetOpenFileName(FileDialogs::DialogRecord&) override { return false; }
  bool GetSaveFileName(FileDialogs::DialogRecord&) override { return false; }
  bool GetSaveFileNamePreview(FileDialogs::DialogRecord&) override { return false; }
  bool GetOpenFileNamePreview(FileDialogs::DialogRecord& r) override {
    ++shown;
    seenDir = r.InitialDir;
    seenTitle = r.Title;
    if (answer.isEmpty()) return false;
    r.File.replace(0, answer.size(), answer);
    return true;
  }
  QString answer;  // empty: cancel
  int shown = 0;
  QString seenDir, seenTitle;
};

midi::DeviceTable Devices(const std::vector<std::string>& names) {
  midi::DeviceTable table = midi::EventLogTable(std::make_shared<midi::EventLog>());
  const midi::DeviceEntry model = table.devices.at(0);
  table.devices.clear();
  for (const std::string& name : names) table.devices.push_back({name, model.create});
  return table;
}

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
    midi::SetDeviceTable(Devices({"Synth A", "Synth B"}));
    shell::SetHost(&tray);
  }
  void TearDown() override {
    if (window) {
      window->Form_QueryUnload();
      window.reset();
    }
    shell::SetHost(nullptr);
    midi::SetDeviceTable(midi::DefaultDeviceTable());
  }

  // Start-up as the program runs it, with the given FILE arguments.
  bool Load(const QStringList& arguments = {}) {
    window = std::make_unique<Frm_Main>();
    return window->Form_Load(arguments);
  }

  void Store(int32_t device, bool hidden, const QString& folder = {}, const QString& file = {}) {
    Settings::WriteSettings(folder, file, device, hidden);
  }

  int32_t StoredNumber(const QString& name) {
    int32_t v = -99;
    SettingsStore::Key(SettingsStore::kMainKey).ReadNumber(name, v);
    return v;
  }

  QString StoredText(const QString& name) {
    QString v = QStringLiteral("<missing>");
    SettingsStore::Key(SettingsStore::kPathKey).ReadText(name, v);
    return v;
  }

  QTemporaryDir config;
  FakeTray tray;
  std::unique_ptr<Frm_Main> window;
};

// ---- backdrop ----

TEST(Backdrop, HeaderSizes) {
  struct Row {
    int32_t width, height;
    uint32_t sizeImage;
    int32_t rowLength;
  };
  const Row rows[] = {{1, 1, 4, 4}, {4, 2, 24, 12}, {320, 80, 960 * 80, 960}, {310, 2, 1864, 932}};
  for (const Row& r : rows) {
    BITMAPINFOHEADER h;
    h.biClrUsed = 7;  // cleared by the call
    InitBitmapHeader(h, r.width, r.height, 24);
    EXPECT_EQ(h.biSize, 40u);
    EXPECT_EQ(h.biWidth, r.width);
    EXPECT_EQ(h.biHeight, r.height);
    EXPECT_EQ(h.biPlanes, 1);
    EXPECT_EQ(h.biBitCount, 24);
    EXPECT_EQ(h.biCompression, 0u);
    EXPECT_EQ(h.biSizeImage, r.sizeImage);
    EXPECT_EQ(h.biClrUsed, 0u);
    EXPECT_EQ(RowLength(h), r.rowLength);
  }
}

TEST(Backdrop, TintFigures) {
  struct Row {
    uint8_t in[3], out[3];  // blue, green, red
  };
  const Row rows[] = {
      {{200, 100, 50}, {100, 70, 25}},
      {{255, 1, 1}, {127, 1, 0}},
      {{1, 5, 255}, {0, 4, 127}},     // 3.5 goes to 4
      {{0, 15, 0}, {0, 10, 0}},       // 10.5 goes to 10
      {{0, 255, 0}, {0, 178, 0}},     // 178.5 goes to 178
  };
  for (const Row& r : rows) {
    BITMAPINFOHEADER h;
    InitBitmapHeader(h, 1, 1, 24);
    std::vector<uint8_t> px{r.in[0], r.in[1], r.in[2], 9};
    TintPixels(px, h);
    EXPECT_EQ(px, (std::vector<uint8_t>{r.out[0], r.out[1], r.out[2], 9}));
  }
}

// Rows with fill bytes: every pixel of every row gets the same tint, and the
// fill bytes are left alone.
TEST(Backdrop, TintKeepsToPixelsInRowsWithFillBytes) {
  BITMAPINFOHEADER h;
  InitBitmapHeader(h, 310, 3, 24);
  std::vector<uint8_t> px(h.biSizeImage, 77);
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < 310; ++x) {
      uint8_t* p = px.data() + y * 932 + 3 * x;
      p[0] = 200, p[1] = 100, p[2] = 50;
    }
  }
  TintPixels(px, h);
  for (int y = 0; y < 3; ++y) {
    const uint8_t* row = px.data() + y * 932;
    for (int x = 0; x < 310; ++x) {
      ASSERT_EQ(row[3 * x], 100) << "row " << y << " pixel " << x;
      ASSERT_EQ(row[3 * x + 1], 70) << "row " << y << " pixel " << x;
      ASSERT_EQ(row[3 * x + 2], 25) << "row " << y << " pixel " << x;
    }
    EXPECT_EQ(row[930], 77);
    EXPECT_EQ(row[931], 77);
  }
}

// The capture is kept bottom row first in blue-green-red order and comes
// back the right way up.
TEST(Backdrop, CaptureLayoutRoundTrips) {
  Backdrop b;
  CreateBackdrop(b, 310, 2);
  QImage picture(310, 2, QImage::Format_RGB32);
  picture.fill(QColor(10, 20, 30));
  picture.setPixelColor(0, 0, QColor(200, 100, 50));  // top left
  StoreCapture(b, picture);
  EXPECT_EQ(b.Bits[932], 50);  // second row in memory is the top row
  EXPECT_EQ(b.Bits[933], 100);
  EXPECT_EQ(b.Bits[934], 200);
  EXPECT_EQ(b.Bits[0], 30);
  const QImage back = PixelsToImage(b.Bits, b.Header);
  EXPECT_EQ(back.pixelColor(0, 0), QColor(200, 100, 50));
  EXPECT_EQ(back.pixelColor(309, 1), QColor(10, 20, 30));
  ReleaseBackdrop(b);
  EXPECT_TRUE(b.Bits.empty());
}

// What lies under the client area becomes the tinted background.
TEST_F(WindowTest, BackdropShowsTheTintedScreenUnderTheClientArea) {
  QWidget desktop(nullptr, Qt::FramelessWindowHint);
  desktop.setAutoFillBackground(true);
  QPalette p = desktop.palette();
  p.setColor(QPalette::Window, QColor(50, 100, 200));  // red 50, green 100, blue 200
  desktop.setPalette(p);
  desktop.setGeometry(QGuiApplication::primaryScreen()->geometry());
  desktop.show();
  QCoreApplication::processEvents();
  ASSERT_TRUE(Load());
  EXPECT_EQ(window->KeptImage().pixelColor(0, 0), QColor(25, 70, 100));
  EXPECT_EQ(window->KeptImage().pixelColor(319, 79), QColor(25, 70, 100));
}

// ---- start-up ----

TEST(Fonts, PointsFromTwipsPerPixel) {
  const int rows[][3] = {{9, 15, 9}, {12, 15, 12}, {16, 15, 16}, {9, 12, 7}, {12, 12, 9}, {16, 12, 12}};
  for (const auto& r : rows) EXPECT_EQ(FontPoints(r[0], r[1]), r[2]) << r[0] << " at " << r[1];
}

TEST_F(WindowTest, FirstRunLooksAndSitsAsLaidOut) {
  ASSERT_TRUE(Load());
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->size(), QSize(320, 80));
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  EXPECT_FALSE(window->windowFlags() & Qt::WindowMaximizeButtonHint);
  EXPECT_TRUE(window->windowFlags() & Qt::WindowStaysOnTopHint);
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->Lbl_Copyright->text(), " Not Entry");
  EXPECT_EQ(window->Lbl_NowTempo->text(), " 100%");
  ASSERT_EQ(window->Cmb_Dev->count(), 3);
  EXPECT_EQ(window->Cmb_Dev->itemText(1), "Synth A");
  EXPECT_EQ(window->player.DeviceIndex, 2);  // the last device, not the mapper
  EXPECT_EQ(window->Cmb_Dev->currentText(), "Synth B");
  EXPECT_EQ(window->LastFolder, Mdl_File::AppDir());
  EXPECT_EQ(window->player.FileList, QStringList{Mdl_File::AppDir()});

  const std::pair<QWidget*, QRect> places[] = {
      {window->Cmd_File, {256, 8, 57, 25}},      {window->Cmd_Play, {8, 38, 49, 15}},
      {window->Cmd_Stop, {8, 58, 49, 16}},       {window->HSl_Tempo, {176, 59, 137, 17}},
      {window->Lbl_Copyright, {8, 11, 197, 16}}, {window->Lbl_Dev, {66, 40, 99, 15}},
      {window->Lbl_Info, {8, 8, 241, 25}},       {window->Lbl_NowTempo, {204, 11, 41, 16}},
      {window->Lbl_Tempo, {176, 40, 135, 14}},
  };
  for (const auto& [w, at] : places) EXPECT_EQ(w->geometry(), at) << w->metaObject()->className();
  EXPECT_EQ(window->Cmb_Dev->geometry().topLeft(), QPoint(64, 56));
  EXPECT_EQ(window->Cmb_Dev->width(), 105);

  EXPECT_EQ(QFontInfo(window->Lbl_Copyright->font()).family(), "IPAMincho");
  EXPECT_EQ(QFontInfo(window->Cmb_Dev->font()).family(), "IPAMincho");
  EXPECT_EQ(QFontInfo(window->Cmd_Play->font()).family(), "Liberation Serif");
  EXPECT_TRUE(window->Cmd_Play->font().bold());
  const int scale = 1440 / window->logicalDpiX();
  EXPECT_EQ(window->Cmd_File->font().pointSize(), FontPoints(16, scale));
  EXPECT_EQ(window->Lbl_Dev->font().pointSize(), FontPoints(9, scale));
  EXPECT_EQ(window->Lbl_Info->font().pointSize(), 12);
}

TEST_F(WindowTest, StoredDeviceChoice) {
  const std::pair<int32_t, int32_t> rows[] = {{0, 0}, {1, 1}, {2, 2}, {3, 0}, {-1, 0}};
  for (const auto& [stored, chosen] : rows) {
    Store(stored, false);
    ASSERT_TRUE(Load());
    EXPECT_EQ(window->player.DeviceIndex, chosen) << "stored " << stored;
    EXPECT_EQ(window->Cmb_Dev->currentIndex(), chosen);
    window->Form_QueryUnload();
  }
}

// With two entries of one name the first of them is taken, at start-up and later.
TEST_F(WindowTest, EqualDeviceNamesChooseTheFirst) {
  midi::SetDeviceTable(Devices({"Same", "Same"}));
  ASSERT_TRUE(Load());
  EXPECT_EQ(window->player.DeviceIndex, 1);
  window->Cmb_Dev->setCurrentIndex(2);
  window->Cmb_Dev_Click();
  EXPECT_EQ(window->player.DeviceIndex, 1);
}

TEST_F(WindowTest, StartModes) {
  struct Row {
    int32_t stored;
    bool trayThere, hidden;
  };
  const Row rows[] = {{1, true, true}, {1, false, false}, {0, true, false}, {2, true, false},
                      {-1, true, false}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.stored);
    tray.available = r.trayThere;
    Store(0, false);
    SettingsStore::Key(SettingsStore::kMainKey).WriteNumber("WindowView", r.stored);
    ASSERT_TRUE(Load());
    EXPECT_EQ(window->isHidden(), r.hidden);
    EXPECT_EQ(tray.shown, r.hidden);
    window->Form_QueryUnload();
    EXPECT_FALSE(tray.shown);
    EXPECT_EQ(StoredNumber("WindowView"), r.hidden ? 1 : 0);
  }
}

TEST_F(WindowTest, CommandLineFilesMakeThePlaylistAndTheFirstPlays) {
  Store(1, false, "/nowhere/", "stored.mid");
  ASSERT_TRUE(Load({kSong, "/no/such/dir/x.mid"}));
  EXPECT_EQ(window->player.FileList, (QStringList{kSong, "/no/such/dir/"}));
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);
  EXPECT_TRUE(window->Tmr_StrLoop->isActive());
}

TEST_F(WindowTest, NoDeviceShowsTheMessageOnceAndStoresNothing) {
  midi::SetDeviceTable(midi::DeviceTable{});
  int boxes = 0;
  QString text;
  QTimer::singleShot(0, [&] {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    if (!box) return;
    ++boxes;
    text = box->windowTitle() + "|" + box->text();
    box->accept();
  });
  EXPECT_FALSE(Load());
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, "Tavik|MIDIデバイスを検出できませんでした。");
  window->close();
  EXPECT_FALSE(QFile::exists(SettingsStore::StoreFile()));
}

// ---- shut-down ----

TEST_F(WindowTest, ClosingStoresTheFourValues) {
  Store(1, false, "/music/", "a.mid");
  ASSERT_TRUE(Load());
  window->M_S_Task_Click();  // into the tray
  window->M_S_End_Click();
  EXPECT_FALSE(tray.shown);
  EXPECT_EQ(StoredNumber("DeviceType"), 1);
  EXPECT_EQ(StoredNumber("WindowView"), 1);
  EXPECT_EQ(StoredText("LastFolder"), "/music/");
  EXPECT_EQ(StoredText("LastPlayFile"), "a.mid");
  EXPECT_EQ(window->windowTitle(), "Tavik");
}

// ---- commands ----

TEST_F(WindowTest, TempoUpAndDownStopAtTheBounds) {
  ASSERT_TRUE(Load());
  struct Row {
    int from;
    bool up;
    int to;
    const char* caption;
  };
  const Row rows[] = {{198, true, 200, " 200%"}, {200, true, 200, " 200%"}, {12, false, 10, "  10%"},
                      {10, false, 10, "  10%"},  {100, true, 105, " 105%"}};
  for (const Row& r : rows) {
    window->HSl_Tempo->setValue(r.from);
    r.up ? window->M_T_Up_Click() : window->M_T_Down_Click();
    EXPECT_EQ(window->HSl_Tempo->value(), r.to) << r.from;
    EXPECT_EQ(window->Lbl_NowTempo->text(), r.caption) << r.from;
  }
}

TEST_F(WindowTest, DeviceChangeRestartsOnlyForAnotherDevice) {
  ASSERT_TRUE(Load({kSong}));
  const auto stream = [this] { return window->player.State().hStream; };
  const midi::HMIDISTRM first = stream();
  ASSERT_NE(first, 0u);

  window->Cmb_Dev->setCurrentIndex(2);  // the one in use
  window->Cmb_Dev_Click();
  EXPECT_EQ(stream(), first);

  window->Cmb_Dev->setCurrentIndex(1);
  window->Cmb_Dev_Click();
  EXPECT_EQ(window->player.DeviceIndex, 1);
  EXPECT_NE(stream(), first);

  window->Cmd_Stop_Click();
  EXPECT_EQ(stream(), 0u);
  window->Cmb_Dev->setCurrentIndex(0);
  window->Cmb_Dev_Click();
  EXPECT_EQ(window->player.DeviceIndex, 0);
  EXPECT_NE(stream(), 0u);  // also after Stop
}

TEST_F(WindowTest, TypingIntoTheDeviceListPutsTheNameBack) {
  ASSERT_TRUE(Load());
  QLineEdit* edit = window->Cmb_Dev->lineEdit();
  edit->setText("Synth Bx");
  emit edit->textEdited(edit->text());
  EXPECT_EQ(window->Cmb_Dev->currentText(), "Synth B");
  edit->setText("Synth A");  // a whole other name switches
  emit edit->textEdited(edit->text());
  EXPECT_EQ(window->player.DeviceIndex, 1);
}

TEST_F(WindowTest, PlayStartsTheCurrentEntryAgain) {
  ASSERT_TRUE(Load({kSong}));
  const midi::HMIDISTRM first = window->player.State().hStream;
  window->Cmd_Play_Click();
  EXPECT_NE(window->player.State().hStream, first);
  window->M_S_Stop_Click();
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->Lbl_Copyright->text(), " Not Entry");
  window->M_S_Play_Click();
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);
}

TEST_F(WindowTest, FileCommandMakesThePlaylistFromTheChoice) {
  Store(1, false, "/music/", "a.mid");
  ASSERT_TRUE(Load({kSong}));
  FakeDialogs dialogs;
  window->UseDialogs(dialogs);
  const QString dir = testsongs::Fixture(QStringLiteral("valid"));
  const QChar nul(0);
  struct Row {
    const char* name;
    QString answer;
    QStringList list;
    bool loopOne;
    QString folder, file;
  };
  const Row rows[] = {
      {"cancel", "", {kSong}, true, "/music/", "a.mid"},  // as the first PlayMidi left it
      {"one file", kSong2 + nul + nul, {kSong2}, true, dir + "/", "two-tracks-format1.mid"},
      {"three files",
       dir + nul + "running-status.mid" + nul + "scale-format0.mid" + nul + "two-tracks-format1.mid" + nul + nul,
       {kSong3, kSong, kSong2},
       false,
       dir + "/",
       "running-status.mid"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.name);
    const QString shownDir = window->LastFolder;
    dialogs.answer = r.answer;
    window->Cmd_File_Click();
    EXPECT_EQ(dialogs.seenDir, shownDir);
    EXPECT_EQ(dialogs.seenTitle, "再生するMidiファイルを開く");
    EXPECT_EQ(window->player.FileList, r.list);
    EXPECT_EQ(window->player.State().LoopOne, r.loopOne);
    EXPECT_EQ(window->LastFolder, r.folder);
    EXPECT_EQ(window->LastPlayFile, r.file);
    EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + r.list.at(0));
  }
  window->M_S_Open_Click();  // the popup item shows the same dialog
  EXPECT_EQ(dialogs.shown, 4);
}

TEST_F(WindowTest, DropMakesThePlaylistAndNoFilesChangeNothing) {
  Store(1, false, "/music/", "a.mid");
  ASSERT_TRUE(Load({kSong}));
  QMimeData noFiles;
  noFiles.setText("just text");
  window->Form_OLEDragDrop(noFiles);
  EXPECT_EQ(window->player.FileList, QStringList{kSong});

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(kSong2), QUrl::fromLocalFile(kSong3)});
  window->Form_OLEDragDrop(files);
  EXPECT_EQ(window->player.FileList, (QStringList{kSong2, kSong3}));
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong2);
  EXPECT_EQ(window->LastFolder, "/music/");
  EXPECT_EQ(window->LastPlayFile, "a.mid");
}

TEST_F(WindowTest, RightClickOnTheSurfaceOnlyOpensTheMenu) {
  ASSERT_TRUE(Load());
  const auto press = [](QWidget* on, Qt::MouseButton b) {
    QMouseEvent e(QEvent::MouseButtonPress, QPointF(2, 2), on->mapToGlobal(QPointF(2, 2)), b, b,
                  Qt::NoModifier);
    QApplication::sendEvent(on, &e);
  };
  press(window->Lbl_Tempo, Qt::RightButton);
  EXPECT_FALSE(window->M_Sub->isVisible());
  press(window.get(), Qt::LeftButton);
  EXPECT_FALSE(window->M_Sub->isVisible());
  press(window.get(), Qt::RightButton);
  EXPECT_TRUE(window->M_Sub->isVisible());
  window->M_Sub->hide();
}

TEST_F(WindowTest, TrayActionsWhileHidden) {
  ASSERT_TRUE(Load());
  const auto trayAction = [this](uint32_t action) {
    shell::TrayMessageEvent e(WM_MOUSEMOVE, action);
    QApplication::sendEvent(window.get(), &e);
  };
  trayAction(shell::kRightButtonDown);  // shown: nothing
  EXPECT_FALSE(window->M_Sub->isVisible());

  window->M_S_Task_Click();
  ASSERT_TRUE(window->isHidden());
  EXPECT_TRUE(tray.shown);
  trayAction(shell::kLeftButtonDown);
  EXPECT_TRUE(window->M_Tempo->isVisible());
  window->M_Tempo->hide();
  trayAction(shell::kRightButtonDown);
  EXPECT_TRUE(window->M_Sub->isVisible());
  window->M_Sub->hide();
  trayAction(shell::kMiddleButtonDown);
  EXPECT_TRUE(window->isHidden());
  trayAction(shell::kLeftButtonDoubleClick);
  EXPECT_FALSE(window->isHidden());
  EXPECT_FALSE(tray.shown);
}

TEST_F(WindowTest, WithoutATrayTheWindowMinimizesInstead) {
  tray.available = false;
  ASSERT_TRUE(Load());
  window->M_S_Task_Click();
  EXPECT_FALSE(window->isHidden());
  EXPECT_TRUE(window->isMinimized());
  EXPECT_FALSE(tray.shown);
}

TEST_F(WindowTest, MarqueeTurnsTwoCharactersAStep) {
  ASSERT_TRUE(Load());
  const QString start = QStringLiteral("     FileName->a.mid");
  window->player.ScrollText = start;
  window->Tmr_StrLoop_Timer();
  EXPECT_EQ(window->Lbl_Copyright->text(), "   FileName->a.mid");
  window->Tmr_StrLoop_Timer();
  EXPECT_EQ(window->Lbl_Copyright->text(), " FileName->a.mid  ");
  for (int i = 2; i < 10; ++i) window->Tmr_StrLoop_Timer();
  EXPECT_EQ(window->player.ScrollText, start);
  window->player.ScrollText = "a&b";  // shorter than the label: all of it, ampersand as itself
  window->Tmr_StrLoop_Timer();
  EXPECT_EQ(window->Lbl_Copyright->text(), "ba&");
}

// A FIFO whose writer is slow: start-up returns at once, Stop works while
// the writer writes, and Play plays the song once it is all there.
TEST_F(WindowTest, AFifoSongNeverHoldsTheWindowUp) {
  QTemporaryDir dir;
  const QString fifo = dir.filePath("song");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const int writer = open(QFile::encodeName(fifo).constData(), O_RDWR);  // never waits for a reader
  ASSERT_GE(writer, 0);
  ASSERT_TRUE(Load({fifo}));
  EXPECT_EQ(window->windowTitle(), "Tavik");
  window->Cmd_Stop_Click();
  window->Cmd_Play_Click();
  QFile song(kSong);
  ASSERT_TRUE(song.open(QIODevice::ReadOnly));
  const QByteArray bytes = song.readAll();
  ASSERT_EQ(write(writer, bytes.constData(), bytes.size()), bytes.size());
  close(writer);
  for (int i = 0; i < 100 && window->windowTitle() == "Tavik"; ++i) {
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
  }
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + fifo);
}

// The marquee shows what the old step showed, rotating the whole text, while
// the builder appends runs between steps.
TEST_F(WindowTest, MarqueeShowsWhatTurningTheWholeTextShowed) {
  struct Case {
    const char* name;
    QString text;
    QString run;  // appended every seventh step
  };
  const Case cases[] = {
      {"empty", "", ""},
      {"one character", "a", ""},
      {"two characters", "ab", "c"},
      {"odd length", "     FileName->b.mid", "     text->xyz"},
      {"shorter than the label", "abc", "     Copyright->(c)"},
      {"long", QString(5000, QLatin1Char('q')) + "end", "     text->" + QString(300, 't')},
      {"surrogate pairs", QStringLiteral("     text->\U0001F3B5\U0001F3B6 曲"), "     text->é"},
  };
  ASSERT_TRUE(Load());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    window->player.ScrollText = c.text;
    QString whole = c.text;
    for (int step = 1; step <= 60; ++step) {
      window->Tmr_StrLoop_Timer();
      whole = whole.mid(2) + whole.left(2);
      ASSERT_EQ(window->Lbl_Copyright->text(), whole.left(18)) << "step " << step;
      if (step % 7 == 0) {
        window->player.ScrollText += c.run;
        whole += c.run;
      }
    }
    EXPECT_EQ(QString(window->player.ScrollText), whole);
  }
}

// With the synthesizer always listed, only an empty table shows the box; a
// signal to end closes it and ends the start-up as its OK does.
TEST_F(WindowTest, SignalsToEndCloseTheNoDeviceBoxAsItsOkDoes) {
  midi::SetDeviceTable(Devices({"Tavik Synthesizer"}));
  ASSERT_TRUE(Load());
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  window->Form_QueryUnload();
  QFile::remove(SettingsStore::StoreFile());
  midi::SetDeviceTable(midi::DeviceTable{});
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(signal);
    window = std::make_unique<Frm_Main>();
    QObject bridge;
    CloseOnSignals(*window, bridge);
    bool boxShown = false;
    QTimer::singleShot(0, [&] {
      boxShown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
      raise(signal);
    });
    // A signal that did not reach the box would leave it up: the test closes
    // it after a while, and fails.
    bool leftUp = false;
    QTimer::singleShot(3000, &bridge, [&] {
      if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
        leftUp = true;
        box->accept();
      }
    });
    EXPECT_FALSE(window->Form_Load({}));
    EXPECT_TRUE(boxShown);
    EXPECT_FALSE(leftUp);
    EXPECT_FALSE(QFile::exists(SettingsStore::StoreFile()));
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Test discovery runs the binary without the test environment.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  midi::UseQtEventLoop(&app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
