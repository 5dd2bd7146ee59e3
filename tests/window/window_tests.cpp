// The window under the offscreen platform, with the real engine playing into
// event-log devices and the settings in a fresh config folder per test.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QApplication>
#include <QComboBox>
#include <QAbstractItemView>
#include <QDir>
#include <QElapsedTimer>
#include <QFocusFrame>
#include <QFile>
#include <QFileDialog>
#include <QListView>
#include <QStyleHints>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>
#include <QAccessible>
#include <QFile>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>
#include <csignal>
#include <functional>
#include <future>
#include <memory>

#include "engine/mdl_midi.h"
#include "engine/player_record.h"
#include "sound/devices/synth_volume.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/event_log_device.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/notify_queue.h"
#include "platform/screen/font_warmup.h"
#include "platform/shell/tray_host.h"
#include "window/settings/settings_steps.h"
#include "platform/shell/stop_signals.h"
#include "platform/store/settings_store.h"
#include "playlist/paths/mdl_file.h"
#include "test_songs.h"
#include "tray/mdl_window.h"
#include "smf_bytes.h"
#include "window/device_choice.h"
#include "window/fitted_button.h"
#include "window/recent_files.h"
#include "window/status_texts.h"
#include "window/frm_main.h"
#include "engine/song_facts.h"
#include "sine_soundfont.h"
#include "sound/devices/system_devices.h"
#include "window/run_window.h"
#include "window/soundfont_choice.h"
#include "playlist/dialog/song_preview.h"

namespace {

const QString kSong = testsongs::Fixture(QStringLiteral("valid/scale-format0.mid"));
const QString kSong2 = testsongs::Fixture(QStringLiteral("valid/two-tracks-format1.mid"));
const QString kSong3 = testsongs::Fixture(QStringLiteral("valid/running-status.mid"));

class FakeTray final : public Shell::TrayHost {
 public:
  bool Available() const override { return available; }
  void Add(QObject*, uint32_t, const QIcon&, const QString& t) override {
    shown = true;
    tip = t;
  }
  void SetTip(const QString& t) override { tip = t; }
  void ShowMessage(const QString& title, const QString& text) override {
    balloons.push_back(title + "|" + text);
  }
  void Remove() override { shown = false; }
  QRect AreaRect() const override { return {}; }
  void Zoom(const QRect&, const QRect&) override {}

  bool available = true;
  bool shown = false;
  QString tip;
  QStringList balloons;
};

// Answers the open dialog with a prepared buffer, or cancels.
class FakeDialogs final : public FileDialogs::DialogLayer {
 public:
  bool GetOpenFileName(FileDialogs::DialogRecord& r) override { return Answer(r); }
  bool GetSaveFileName(FileDialogs::DialogRecord&) override { return false; }
  bool GetSaveFileNamePreview(FileDialogs::DialogRecord&) override { return false; }
  bool GetOpenFileNamePreview(FileDialogs::DialogRecord& r) override { return Answer(r); }
  bool Answer(FileDialogs::DialogRecord& r) {
    ++shown;
    seenDir = r.InitialDir;
    seenTitle = r.Title;
    seenFilter = r.Filter;
    if (answer.isEmpty()) return false;
    r.File.replace(0, answer.size(), answer);
    return true;
  }
  QString answer;  // empty: cancel
  int shown = 0;
  QString seenDir, seenTitle, seenFilter;
};

// A port that is there in the list but will not open.
class BusyDevice final : public midi::OutputDevice {
 public:
  bool open(std::string& error) override {
    error = "port is busy";
    return false;
  }
  void send(midi::StreamNanos, const uint8_t*, size_t) override {}
  void close() override {}
};

// Runs the event loop until done() or ms have passed; done()'s last answer.
template <typename Done>
bool WaitFor(Done done, int ms = 2000) {
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  return done();
}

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
    Shell::SetHost(&tray);
  }
  void TearDown() override {
    if (window) {
      window->Form_QueryUnload();
      window.reset();
    }
    Shell::SetHost(nullptr);
    midi::SetDeviceTable(midi::DefaultDeviceTable());
  }

  // Start-up as the program runs it, with the given FILE arguments.
  bool Load(const QStringList& arguments = {}, const std::function<void()>& devicesRead = {}) {
    window = std::make_unique<Frm_Main>();
    return window->Form_Load(arguments, devicesRead);
  }

  void Store(int32_t device, bool hidden, const QString& folder = {}, const QString& file = {},
             const QString& deviceName = {}) {
    Settings::WriteSettings(folder, file, device, deviceName, hidden);
  }

  // A song file in the test's folder; its first track named title when one is given.
  QString WriteSong(const QString& name, const std::string& title) {
    using smf::Cat;
    const smf::Bytes named = Cat({{0x00, 0xFF, 0x03}, smf::Vlq(static_cast<uint32_t>(title.size())),
                                  smf::Text(title)});
    const smf::Bytes notes = {0x00, 0x90, 0x3C, 0x64, 0x60, 0x80, 0x3C, 0x00};
    const smf::Bytes bytes = smf::Smf(0, 96, {smf::Track(title.empty() ? notes : Cat({named, notes}))});
    return WriteFile(name, QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                      static_cast<qsizetype>(bytes.size())));
  }

  QString WriteFile(const QString& name, const QByteArray& bytes) {
    const QString path = config.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
    return path;
  }

  QString StoredName() {
    QString v = QStringLiteral("<missing>");
    SettingsStore::Key(SettingsStore::kMainKey).ReadText("DeviceName", v);
    return v;
  }

  int32_t StoredNumber(const QString& name, const QString& key = SettingsStore::kMainKey) {
    int32_t v = -99;
    SettingsStore::Key(key).ReadNumber(name, v);
    return v;
  }

  QString StoredText(const QString& name, const QString& key = SettingsStore::kPathKey) {
    QString v = QStringLiteral("<missing>");
    SettingsStore::Key(key).ReadText(name, v);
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
  EXPECT_EQ(window->windowIcon().pixmap(32, 32).toImage(),
            Shell::ProgramIcon().pixmap(32, 32).toImage());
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

// As the program starts: the faces resolve on a thread while the window is
// made and laid out with them on this one.
TEST_F(WindowTest, FacesResolvedBesideTheMakingAreTheOnesTheControlsGet) {
  const std::jthread faces = Screen::WarmUpFaces(Frm_Main::Faces());
  ASSERT_TRUE(Load());
  EXPECT_EQ(QFontInfo(window->Lbl_Copyright->font()).family(), "IPAMincho");
  EXPECT_EQ(QFontInfo(window->Cmb_Dev->lineEdit()->font()).family(), "IPAMincho");
  EXPECT_EQ(QFontInfo(window->Lbl_Tempo->font()).family(), "Liberation Serif");
}

// Where a button's text is drawn: the pixels that differ from the same
// button drawn without it.
QRect InkDrawn(QPushButton* button) {
  const QImage with = button->grab().toImage();
  const QString text = button->text();
  button->setText(QString());
  const QImage without = button->grab().toImage();
  button->setText(text);
  QRect box;
  for (int y = 0; y < with.height(); ++y)
    for (int x = 0; x < with.width(); ++x)
      if (std::abs(qGray(with.pixel(x, y)) - qGray(without.pixel(x, y))) > 40) box |= QRect(x, y, 1, 1);
  return box;
}

// Where text is drawn in font on a canvas with room to spare.
QRect InkAlone(const QFont& font, const QString& text) {
  QImage canvas(400, 200, QImage::Format_RGB32);
  canvas.fill(Qt::white);
  QPainter painter(&canvas);
  painter.setFont(font);
  painter.setPen(Qt::black);
  painter.drawText(100, 100, text);
  painter.end();
  QRect box;
  for (int y = 0; y < canvas.height(); ++y)
    for (int x = 0; x < canvas.width(); ++x)
      if (qGray(canvas.pixel(x, y)) < 215) box |= QRect(x, y, 1, 1);
  return box;
}

// The style centred the text's whole line (ascent and descent), so buttons a
// few pixels taller than their font lost the descenders: "Plav", "Stoo".
TEST_F(WindowTest, EveryButtonShowsItsWholeTextAtEveryFontTheWindowUses) {
  ASSERT_TRUE(Load());
  const auto* file = dynamic_cast<FittedButton*>(window->Cmd_File);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->LabelFont(), window->Cmd_File->font());  // it fits: the font stays
  const std::pair<QPushButton*, int> buttons[] = {
      {window->Cmd_Play, 12}, {window->Cmd_Stop, 12}, {window->Cmd_File, 16}};
  for (const double twipsPerPixel : {15.0, 12.0, 10.0}) {  // 96, 120 and 144 pixels per inch
    for (const auto& [button, n] : buttons) {
      SCOPED_TRACE(button->text().toStdString() + " at " + std::to_string(twipsPerPixel));
      QFont f = button->font();
      f.setPointSize(FontPoints(n, twipsPerPixel));
      button->setFont(f);
      const auto* fitted = dynamic_cast<FittedButton*>(button);
      ASSERT_NE(fitted, nullptr);
      const QRect whole = InkAlone(fitted->LabelFont(), button->text());
      const QRect drawn = InkDrawn(button);
      EXPECT_TRUE(fitted->LabelRoom().contains(drawn)) << drawn.y() << "+" << drawn.height();
      // All of it, in that font: nothing cut off.
      EXPECT_NEAR(drawn.width(), whole.width(), 1);
      EXPECT_NEAR(drawn.height(), whole.height(), 1);
      EXPECT_GE(fitted->LabelFont().pointSizeF(), 0.6 * f.pointSizeF());
    }
  }
}

// A long Japanese reason ran right into the "100%" beside it.
TEST_F(WindowTest, TheInfoTextStaysOutOfThePercentLabelsPlace) {
  ASSERT_TRUE(Load());
  window->Lbl_NowTempo->hide();
  window->Lbl_Copyright->setText(QStringLiteral("指定ファイルが開けません指定ファイル"));
  const QImage shown = window->grab().toImage();
  int right = -1;
  for (int y = window->Lbl_Copyright->y(); y < window->Lbl_Copyright->geometry().bottom(); ++y)
    for (int x = 0; x < shown.width(); ++x) {
      const QColor c = shown.pixelColor(x, y);
      if (c.green() > 100 && c.red() < 100 && c.blue() < 100) right = std::max(right, x);
    }
  EXPECT_GT(right, window->Lbl_Copyright->x() + 150);  // the text is there, to near its end
  EXPECT_LT(right, window->Lbl_NowTempo->x());
}

TEST(DeviceChoice, NameElsePosition) {
  const QStringList names{"Mapper", "Port A", "Port B", "Port A"};
  struct Row {
    const char* name;
    QString stored;
    int32_t otherwise, chosen;
  };
  const Row rows[] = {
      {"found", "Port B", 1, 2},
      {"the first of equal names", "Port A", 0, 1},
      {"the mapper by name", "Mapper", 3, 0},
      {"gone", "Port C", 3, 3},
      {"gone, with no fallback", "Port C", -1, -1},
      {"none stored", "", 2, 2},
      {"a name is matched whole", "Port", 1, 1},
      {"case counts", "port b", 1, 1},
  };
  for (const Row& r : rows) EXPECT_EQ(DevicePosition(names, r.stored, r.otherwise), r.chosen) << r.name;
}

// Two JACK ports with a long common prefix have one 31-byte entry text; the
// full name keeps them apart after a new port takes a place before them.
TEST_F(WindowTest, TheDeviceIsKeptByItsFullName) {
  const std::string prefix = "JACK a-long-client-name:midi_in_";
  midi::SetDeviceTable(Devices({prefix + "1", prefix + "2"}));
  Store(1, false);
  ASSERT_TRUE(Load());
  window->Cmb_Dev->setCurrentIndex(2);
  window->Cmb_Dev_Click();
  ASSERT_EQ(window->player.DeviceIndex, 2);
  EXPECT_EQ(window->Cmb_Dev->itemData(2, Qt::ToolTipRole).toString(), QString::fromStdString(prefix + "2"));
  window->Form_QueryUnload();
  EXPECT_EQ(StoredName(), QString::fromStdString(prefix + "2"));
  EXPECT_EQ(StoredNumber("DeviceType"), 2);

  midi::SetDeviceTable(Devices({"New Port", prefix + "1", prefix + "2"}));
  ASSERT_TRUE(Load());
  EXPECT_EQ(window->player.DeviceIndex, 3);
  EXPECT_EQ(window->Cmb_Dev->currentIndex(), 3);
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

// Entries cut to 31 bytes may share a text: the one chosen is taken, and a
// typed text takes the first entry that has it.
TEST_F(WindowTest, EntriesOfOneTextStayApart) {
  midi::SetDeviceTable(Devices({"Same", "Same"}));
  ASSERT_TRUE(Load());
  EXPECT_EQ(window->player.DeviceIndex, 2);
  window->Cmb_Dev->setCurrentIndex(1);
  window->Cmb_Dev_Click();
  EXPECT_EQ(window->player.DeviceIndex, 1);
  window->Cmb_Dev->setCurrentIndex(0);
  QLineEdit* edit = window->Cmb_Dev->lineEdit();
  edit->setText("Same");
  emit edit->textEdited(edit->text());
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
  EXPECT_EQ(window->player.FileList, (QStringList{kSong, "/no/such/dir/x.mid"}));
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);
  EXPECT_TRUE(window->Tmr_StrLoop->isActive());
}

// A missing file used to become its folder, and the window said " Not Entry".
TEST_F(WindowTest, AMissingFileIsNamedWithItsReason) {
  const QString told = QStringLiteral("nosuch.mid: 指定ファイルが開けません");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({"/x/nosuch.mid", kSong}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Frm_Main::PlayResult: /x/nosuch.mid: 指定ファイルが開けません\n");
  EXPECT_EQ(window->player.FileList.at(0), "/x/nosuch.mid");
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);  // the playlist goes on
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), told);
  window->Open({"/x/gone.mid"});  // a hand-over's list, as the second start makes it
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), "gone.mid: 指定ファイルが開けません");
}

// Calls act on the modal box once it is up: start-up paints the window,
// handling what is pending, before it knows there is no device.
void OnceTheBoxIsUp(QObject* owner, std::function<void(QMessageBox*)> act) {
  auto* poll = new QTimer(owner);
  QObject::connect(poll, &QTimer::timeout, poll, [poll, act] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      poll->deleteLater();
      act(box);
    }
  });
  poll->start(5);
}

TEST_F(WindowTest, NoDeviceShowsTheMessageOnceAndStoresNothing) {
  midi::SetDeviceTable(midi::DeviceTable{});
  // A start in the tray, whose icon goes before the box shows.
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber("WindowView", 1);
  const QByteArray stored = [] {
    QFile file(SettingsStore::StoreFile());
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
  }();
  int boxes = 0;
  QString text;
  bool iconUp = true;
  QObject owner;
  OnceTheBoxIsUp(&owner, [&](QMessageBox* box) {
    ++boxes;
    text = box->windowTitle() + "|" + box->text();
    iconUp = tray.shown;
    box->accept();
  });
  EXPECT_FALSE(Load());
  EXPECT_EQ(boxes, 1);
  EXPECT_EQ(text, "Tavik|MIDIデバイスを検出できませんでした。");
  EXPECT_FALSE(iconUp);
  window->close();
  QFile file(SettingsStore::StoreFile());
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  EXPECT_EQ(file.readAll(), stored);
}

// The window is on the screen before the ports have been read; the device
// is then chosen by its stored name from the whole list, and the song of the
// command line starts on it, not before.
TEST_F(WindowTest, TheWindowShowsBeforeThePortsAreReadAndTheSongStartsOnTheStoredDevice) {
  Store(1, false, {}, {}, "Port C");
  midi::SetDeviceTable(midi::DeviceTable{});  // nothing read yet
  midi::DeviceTable ports = Devices({"Synth A", "Synth B", "Port C"});
  bool portOpened = false;
  const auto open = ports.devices.at(2).create;
  ports.devices.at(2).create = [&portOpened, open] {
    portOpened = true;
    return open();
  };
  bool shownFirst = false, silentFirst = false;
  ASSERT_TRUE(Load({kSong}, [&] {
    shownFirst = window->isVisible() && window->Cmb_Dev->count() == 0;
    silentFirst = window->player.Status() == Mdl_Midi::PlayStatus::Stopped;
    midi::SetDeviceTable(ports);
  }));
  EXPECT_TRUE(shownFirst);
  EXPECT_TRUE(silentFirst);
  EXPECT_EQ(window->Cmb_Dev->count(), 4);
  EXPECT_EQ(window->player.DeviceIndex, 3);
  EXPECT_EQ(window->Cmb_Dev->currentIndex(), 3);
  EXPECT_TRUE(portOpened);
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);
}

// A close while the ports are read (a signal to end, say) waits for the
// device to be chosen: what is stored is the stored choice, not a guess made
// before the list was there, and no song starts.
TEST_F(WindowTest, AClosedStartStoresTheChoiceAndPlaysNothing) {
  Store(1, false, {}, {}, "Port C");
  bool unloaded = false;
  window = std::make_unique<Frm_Main>();
  QObject::connect(window.get(), &Frm_Main::Unloaded, [&unloaded] { unloaded = true; });
  ASSERT_TRUE(window->Form_Load({kSong}, [&] {
    window->close();
    EXPECT_FALSE(unloaded) << "shut down before the device was chosen";
    midi::SetDeviceTable(Devices({"Synth A", "Port C"}));
  }));
  EXPECT_TRUE(unloaded);
  EXPECT_EQ(window->player.Status(), Mdl_Midi::PlayStatus::Stopped);
  EXPECT_EQ(window->player.FileList, QStringList{});
  EXPECT_EQ(StoredName(), "Port C");
  EXPECT_EQ(StoredNumber("DeviceType"), 2);
  EXPECT_EQ(StoredNumber("WindowView"), 0);
}

// The ports read as the program reads them, on a thread of their own: the
// list is the table they make, whose last entry the first run chooses. Each
// plays into the event log here, so that no real output opens.
TEST_F(WindowTest, ThePortsReadBesideTheStartMakeTheList) {
  std::future<midi::DeviceTable> reading = midi::ReadSystemDeviceTable({});
  const auto intoTheLog = Devices({"log"}).devices.at(0).create;
  ASSERT_TRUE(Load({}, [&reading, &intoTheLog] {
    midi::DeviceTable read = reading.get();
    for (midi::DeviceEntry& device : read.devices) device.create = intoTheLog;
    midi::SetDeviceTable(read);
  }));
  const int count = window->Cmb_Dev->count();
  ASSERT_GE(count, 2);
  EXPECT_EQ(static_cast<uint32_t>(count), midi::midiOutGetNumDevs() + 1);
  EXPECT_EQ(window->Cmb_Dev->itemText(count - 1), midi::kSynthName);
  EXPECT_EQ(window->player.DeviceIndex, count - 1);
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

TEST_F(WindowTest, LoopPointsAreOffUntilChosenAndTheChoiceIsKept) {
  const auto stored = [] {
    int32_t v = -99;
    SettingsStore::Key(QStringLiteral("Playback")).ReadNumber(QStringLiteral("LoopPoints"), v);
    return v;
  };
  SettingsStore::Key(QStringLiteral("Playback")).WriteNumber(QStringLiteral("LoopCount"), 5);
  ASSERT_TRUE(Load());
  EXPECT_FALSE(window->M_S_LoopPoints->isChecked());
  EXPECT_FALSE(window->player.LoopPoints.on);
  EXPECT_EQ(window->player.LoopPoints.passes, 5);
  window->M_S_LoopPoints->trigger();
  EXPECT_TRUE(window->player.LoopPoints.on);
  EXPECT_EQ(stored(), 1);  // at once, not only at shut-down
  window->Form_QueryUnload();
  SettingsStore::Key(QStringLiteral("Playback")).WriteNumber(QStringLiteral("LoopCount"), 100);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(window->M_S_LoopPoints->isChecked());
  EXPECT_TRUE(window->player.LoopPoints.on);
  EXPECT_EQ(window->player.LoopPoints.passes, 2);  // out of range: the default
}

// The menu and the media controls change one state, stored at once; a
// stored text of no mode keeps the wrap-around.
TEST_F(WindowTest, RepeatAndShuffleAreOneStateForMenuAndMediaControls) {
  using Mdl_Midi::RepeatMode;
  SettingsStore::Key(QStringLiteral("Playback")).WriteText(QStringLiteral("Repeat"),
                                                           QStringLiteral("Sometimes"));
  ASSERT_TRUE(Load());
  QMenu* repeat = nullptr;
  QAction* shuffle = nullptr;
  for (QAction* a : window->M_Sub->actions()) {
    if (a->text() == "Repeat") repeat = a->menu();
    if (a->text() == "Shuffle") shuffle = a;
  }
  ASSERT_TRUE(repeat && shuffle);
  const QList<QAction*> modes = repeat->actions();
  ASSERT_EQ(modes.size(), 3);
  EXPECT_EQ(modes[0]->text() + modes[1]->text() + modes[2]->text(), "OffOneAll");
  EXPECT_TRUE(modes[2]->isChecked());
  EXPECT_EQ(window->player.Repeat(), RepeatMode::All);
  EXPECT_FALSE(shuffle->isChecked());

  modes[1]->trigger();
  EXPECT_EQ(window->player.Repeat(), RepeatMode::One);
  EXPECT_EQ(StoredText("Repeat", "Playback"), "One");
  shuffle->trigger();
  EXPECT_TRUE(window->player.Shuffled());
  EXPECT_EQ(StoredNumber("Shuffle", "Playback"), 1);

  MediaControl& controls = *window;
  controls.SetRepeat(RepeatMode::Off);
  controls.SetShuffle(false);
  EXPECT_TRUE(modes[0]->isChecked());
  EXPECT_FALSE(shuffle->isChecked());
  EXPECT_EQ(controls.Repeat(), RepeatMode::Off);
  EXPECT_FALSE(controls.Shuffle());
  EXPECT_EQ(StoredText("Repeat", "Playback"), "Off");
  EXPECT_EQ(StoredNumber("Shuffle", "Playback"), 0);

  controls.SetShuffle(true);
  window->Form_QueryUnload();
  ASSERT_TRUE(Load());
  EXPECT_EQ(window->player.Repeat(), RepeatMode::Off);
  EXPECT_TRUE(window->player.Shuffled());
}

// A choice is stored, and the playing song's title, lyrics and info line read anew.
TEST_F(WindowTest, TextEncodingRereadsThePlayingSong) {
  ASSERT_TRUE(Load({testsongs::Fixture(QStringLiteral("valid/text-big5.mid"))}));
  QMenu* encodings = nullptr;
  for (QAction* a : window->M_Sub->actions()) {
    if (a->text() == "Text Encoding") encodings = a->menu();
  }
  ASSERT_TRUE(encodings);
  QStringList items;
  for (QAction* a : encodings->actions()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Default", "Auto", "Japanese (CP932)", "Japanese (Shift_JIS)",
                                "Western (windows-1252)", "Chinese Simplified (GB18030)",
                                "Chinese Traditional (Big5)", "Korean (EUC-KR)",
                                "Cyrillic (windows-1251)"}));
  EXPECT_TRUE(encodings->actions()[0]->isChecked());
  const MediaControl::Track cp932 = window->CurrentTrack();
  EXPECT_NE(cp932.title, "望春風");
  EXPECT_NE(cp932.lyrics, "獨夜無伴守燈下");
  const QString shown = QStringLiteral("     FileName->text-big5.mid     text->台灣民謠     Copyright->鄧雨賢 作曲");

  encodings->actions()[1]->trigger();
  EXPECT_EQ(StoredText("CodePage", "Text"), "Auto");
  EXPECT_EQ(window->player.Song().encoding.name, "Big5");
  EXPECT_EQ(window->CurrentTrack().title, "望春風");
  EXPECT_EQ(window->CurrentTrack().lyrics, "獨夜無伴守燈下");
  EXPECT_EQ(window->player.ScrollText, shown);
  EXPECT_EQ(window->Lbl_Copyright->text(), shown.left(18));

  encodings->actions()[6]->trigger();  // the page named: the same texts
  EXPECT_EQ(StoredText("CodePage", "Text"), "BIG5");
  EXPECT_EQ(window->player.ScrollText, shown);
  encodings->actions()[0]->trigger();
  EXPECT_EQ(StoredText("CodePage", "Text"), "");
  EXPECT_EQ(window->CurrentTrack().title, cp932.title);
  EXPECT_EQ(window->CurrentTrack().lyrics, cp932.lyrics);
  EXPECT_EQ(window->player.Song().encoding.name, "CP932");
}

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
  const auto stream = [this] { return StateOf(window->player).hStream; };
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
  const midi::HMIDISTRM first = StateOf(window->player).hStream;
  window->Cmd_Play_Click();
  EXPECT_NE(StateOf(window->player).hStream, first);
  window->M_S_Stop_Click();
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->Lbl_Copyright->text(), " Not Entry");
  window->M_S_Play_Click();
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + kSong);
}

TEST_F(WindowTest, FileCommandMakesThePlaylistFromTheChoice) {
  const QString stored = config.path() + "/";  // a folder that is there: the dialog opens in it
  Store(1, false, stored, "a.mid");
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
      {"cancel", "", {kSong}, true, stored, "a.mid"},  // as the first PlayMidi left it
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
    EXPECT_EQ(StateOf(window->player).LoopOne, r.loopOne);
    EXPECT_EQ(window->LastFolder, r.folder);
    EXPECT_EQ(window->LastPlayFile, r.file);
    EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + r.list.at(0));
  }
  window->M_S_Open_Click();  // the popup item shows the same dialog
  EXPECT_EQ(dialogs.shown, 4);
}

// Looks at the file dialog the window shows, through check, until check
// says it has seen enough (or 5 s have passed), then cancels it.
void WhileTheDialogShows(const std::function<bool(QFileDialog&)>& check) {
  auto* poll = new QTimer;
  auto* clock = new QElapsedTimer;
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [=] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      if (!check(*dialog) && clock->elapsed() < 5000) return;
      poll->stop();
      poll->deleteLater();
      delete clock;
      dialog->reject();
      return;
    }
  });
  poll->start(20);
}

// The first run's dialog opened in the program's own folder (/usr/bin once
// installed), its filter hid .midi, .kar and .smf, and the file it opened
// with had no preview until the user clicked it.
TEST_F(WindowTest, TheFileDialogOpensWhereTheSongsAreAndPreviewsAtOnce) {
  const QString music = config.filePath("Tunes");
  ASSERT_TRUE(QDir().mkpath(music));
  WriteFile("user-dirs.dirs", ("XDG_MUSIC_DIR=\"" + music + "\"\n").toUtf8());
  const QStringList songs = {"a.MID", "b.midi", "c.Kar", "d.smf"};
  for (const QString& name : songs) QFile::copy(kSong, music + "/" + name);
  QFile(music + "/e.txt").open(QIODevice::WriteOnly);
  ASSERT_TRUE(Load());  // the first run: LastFolder is the program's folder
  QString openedIn;
  QStringList offered;
  WhileTheDialogShows([&](QFileDialog& dialog) {
    openedIn = dialog.directory().absolutePath();
    auto* view = dialog.findChild<QListView*>(QStringLiteral("listView"));
    const QModelIndex folder = view->rootIndex();
    offered.clear();
    for (int row = 0; row < view->model()->rowCount(folder); ++row) {
      const QModelIndex entry = view->model()->index(row, 0, folder);
      if (entry.flags() & Qt::ItemIsEnabled) offered << entry.data().toString();
    }
    offered.sort();
    return offered == songs;
  });
  window->Cmd_File_Click();
  EXPECT_EQ(openedIn, music);
  EXPECT_EQ(offered, songs);

  window->LastFolder = music + "/";
  window->LastPlayFile = "c.Kar";
  QString preview = "<none>";
  WhileTheDialogShows([&](QFileDialog& dialog) {
    preview = dialog.findChild<QLabel*>(QStringLiteral("songPreview"))->text();
    return true;  // at once, before anything is clicked
  });
  window->Cmd_File_Click();
  EXPECT_EQ(preview, SongPreview::DescribeSong(music + "/c.Kar"));
  EXPECT_TRUE(preview.startsWith(QStringLiteral("再生できます"))) << preview.toStdString();

  QDir(music).removeRecursively();  // no music folder: home
  const QByteArray home = qgetenv("HOME");
  qputenv("HOME", config.path().toLocal8Bit());
  WhileTheDialogShows([&](QFileDialog& dialog) {
    openedIn = dialog.directory().absolutePath();
    return true;
  });
  window->Cmd_File_Click();
  EXPECT_EQ(openedIn, config.path());
  qputenv("HOME", home);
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
    Shell::TrayMessageEvent e(WM_MOUSEMOVE, action);
    QApplication::sendEvent(window.get(), &e);
  };
  trayAction(Shell::kRightButtonDown);  // shown: nothing
  EXPECT_FALSE(window->M_Sub->isVisible());

  window->M_S_Task_Click();
  ASSERT_TRUE(window->isHidden());
  EXPECT_TRUE(tray.shown);
  trayAction(Shell::kLeftButtonDown);  // the menu waits for a double click's second click
  EXPECT_FALSE(window->M_Tempo->isVisible());
  EXPECT_TRUE(WaitFor([this] { return window->M_Tempo->isVisible(); },
                      3 * QGuiApplication::styleHints()->mouseDoubleClickInterval()));
  window->M_Tempo->hide();
  trayAction(Shell::kRightButtonDown);
  EXPECT_TRUE(window->M_Sub->isVisible());
  window->M_Sub->hide();
  trayAction(Shell::kMiddleButtonDown);
  EXPECT_TRUE(window->isHidden());
  trayAction(Shell::kLeftButtonDoubleClick);
  EXPECT_FALSE(window->isHidden());
  EXPECT_FALSE(tray.shown);
}

// The menu of the first click used to swallow the second.
TEST_F(WindowTest, TwoLeftClicksOnTheTrayIconRestoreTheWindowAndOpenNoMenu) {
  ASSERT_TRUE(Load());
  window->M_S_Task_Click();
  ASSERT_TRUE(window->isHidden());
  for (int click = 0; click < 2; ++click) {
    Shell::TrayMessageEvent e(WM_MOUSEMOVE, Shell::kLeftButtonDown);
    QApplication::sendEvent(window.get(), &e);
  }
  EXPECT_FALSE(window->isHidden());
  EXPECT_FALSE(tray.shown);
  WaitFor([] { return false; }, 2 * QGuiApplication::styleHints()->mouseDoubleClickInterval());
  EXPECT_FALSE(window->M_Tempo->isVisible());
}

TEST_F(WindowTest, WithoutATrayTheWindowMinimizesInstead) {
  tray.available = false;
  ASSERT_TRUE(Load());
  window->M_S_Task_Click();
  EXPECT_FALSE(window->isHidden());
  EXPECT_TRUE(window->isMinimized());
  EXPECT_FALSE(tray.shown);
}

// ---- what the window tells ----

TEST_F(WindowTest, ASongThatCannotPlayShowsItsReasonUntilTheNextPlay) {
  const QString bad = WriteFile("bad.mid", "RIFF\0\0\0\0WAVE");
  const QString good = WriteSong("good.mid", "My Song");
  const QString reason = QStringLiteral("MIDIファイルではありません");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({bad}));
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            ("Frm_Main::PlayResult: " + bad + ": " + reason + "\n").toStdString());
  const QString told = "bad.mid: " + reason;
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->player.ScrollText, "     " + told);
  EXPECT_EQ(window->Lbl_Copyright->text(), ("     " + told).left(18));
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), told);
  EXPECT_TRUE(window->Tmr_StrLoop->isActive());
  window->Tmr_StrLoop_Timer();  // it scrolls
  EXPECT_EQ(window->Lbl_Copyright->text(), ("   " + told + "  ").left(18));

  window->M_S_Task_Click();  // the tip shows the reason too
  EXPECT_EQ(tray.tip, "Tavik - " + told);
  window->M_S_Task_Click();

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(good)});
  window->Form_OLEDragDrop(files);
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + good);
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), "");
  window->M_S_Task_Click();
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - My Song - 100%");
  window->HSl_Tempo->setValue(150);
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - My Song - 150%");
  window->Cmd_Stop_Click();
  EXPECT_EQ(tray.tip, "Tavik");
  EXPECT_TRUE(tray.balloons.isEmpty());
}

TEST_F(WindowTest, InTheTrayAFailureSaysItOnceInABalloon) {
  const QString bad = WriteFile("short.mid", "MTh");
  const QString untitled = WriteSong("untitled.mid", "");
  const QString reason = QStringLiteral("データ長がたりません");
  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber("WindowView", 1);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({bad}));
  testing::internal::GetCapturedStderr();
  ASSERT_TRUE(window->isHidden());
  EXPECT_EQ(tray.balloons, QStringList{"Tavik|short.mid: " + reason});  // it names the file
  EXPECT_EQ(tray.tip, "Tavik - short.mid: " + reason);
  window->player.FileList = {untitled};
  window->Cmd_Play_Click();
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - untitled.mid - 100%");  // no track name: the file's
  EXPECT_EQ(tray.balloons.size(), 1);
}

// An entry that cannot play says why and the next one starts; its reason
// stays in the tooltip while the playlist goes on. When no entry of a round
// can play, playback stops with the last one's reason.
TEST_F(WindowTest, APlaylistGoesOnPastEntriesThatCannotPlay) {
  const QString bad = WriteFile("bad.mid", "RIFF\0\0\0\0WAVE");
  const QString shortSong = WriteFile("short.mid", "MTh");
  const QString good = WriteSong("good.mid", "My Song");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({config.filePath("missing.mid"), bad, good}));
  const std::string told = testing::internal::GetCapturedStderr();
  EXPECT_NE(told.find("missing.mid"), std::string::npos) << told;
  EXPECT_NE(told.find("bad.mid: MIDIファイルではありません"), std::string::npos) << told;
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + good);
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), QStringLiteral("bad.mid: MIDIファイルではありません"));

  QMimeData files;
  files.setUrls({QUrl::fromLocalFile(bad), QUrl::fromLocalFile(shortSong)});
  testing::internal::CaptureStderr();
  window->Form_OLEDragDrop(files);
  testing::internal::GetCapturedStderr();
  EXPECT_EQ(window->player.Status(), Mdl_Midi::PlayStatus::Stopped);
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), QStringLiteral("short.mid: データ長がたりません"));
}

// A refused time division leaves the stream's own: the song plays, says so,
// and ends as any other, and the next one follows.
TEST_F(WindowTest, ASongWithARefusedDivisionPlaysAndEnds) {
  const QString division0 = WriteFile(
      "division0.mid",
      QByteArray::fromHex("4d546864000000060000000100004d54726b0000000c00903c6460803c0000ff2f00"));
  const QString good = WriteSong("good.mid", "My Song");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({division0, good}));
  EXPECT_TRUE(WaitFor([&] { return window->windowTitle() == "TavikPlay ->" + good; }, 5000));
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "division0.mid: midiStreamPropertyで時分割の設定に失敗しました"),
            std::string::npos);
}

// With no stored song the first run shows " Not Entry", as before.
TEST_F(WindowTest, AnEntryNamingNoFileIsNoFailure) {
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(window->Lbl_Copyright->text(), " Not Entry");
  EXPECT_FALSE(window->Tmr_StrLoop->isActive());
}

TEST_F(WindowTest, ADeviceThatWillNotOpenGivesItsOwnReason) {
  midi::DeviceTable table = Devices({"Synth A"});
  table.devices.push_back({"Busy Port", [] { return std::make_unique<BusyDevice>(); }});
  midi::SetDeviceTable(table);
  testing::internal::CaptureStderr();
  ASSERT_TRUE(Load({kSong}));
  const std::string printed = testing::internal::GetCapturedStderr();
  EXPECT_NE(printed.find("Frm_Main::PlayResult: " + kSong.toStdString() + ": Busy Port: port is busy\n"),
            std::string::npos)
      << printed;
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), "scale-format0.mid: Busy Port: port is busy");
  EXPECT_EQ(window->windowTitle(), "Tavik");
}

TEST_F(WindowTest, ALostDeviceStopsAndSaysSo) {
  ASSERT_TRUE(Load({kSong}));
  ASSERT_NE(StateOf(window->player).hStream, 0u);
  testing::internal::CaptureStderr();
  window->DeviceLost();
  const QString reason = "Synth B: the device has gone away; playback stopped";
  EXPECT_EQ(testing::internal::GetCapturedStderr(), ("Frm_Main::DeviceLost: " + reason + "\n").toStdString());
  EXPECT_EQ(StateOf(window->player).hStream, 0u);
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), reason);
  EXPECT_TRUE(window->Tmr_StrLoop->isActive());
}

// ---- the device list read again ----

TEST_F(WindowTest, OpeningTheListFollowsThePlayingDeviceToItsNewPlace) {
  ASSERT_TRUE(Load({kSong}));
  const midi::HMIDISTRM playing = StateOf(window->player).hStream;
  ASSERT_EQ(window->player.DeviceIndex, 2);
  midi::SetDeviceTable(Devices({"A new port", "Synth A", "Synth B"}));
  window->Cmb_Dev->showPopup();
  EXPECT_EQ(window->Cmb_Dev->count(), 4);
  EXPECT_EQ(window->player.DeviceIndex, 3);
  EXPECT_EQ(window->Cmb_Dev->currentText(), "Synth B");
  EXPECT_EQ(StateOf(window->player).hStream, playing);  // the song plays on
  window->Cmb_Dev->hidePopup();
}

TEST_F(WindowTest, OpeningTheListWhenThePlayingDeviceIsGoneStopsPlayback) {
  ASSERT_TRUE(Load({kSong}));
  midi::SetDeviceTable(Devices({"Synth A"}));
  testing::internal::CaptureStderr();
  window->Cmb_Dev->showPopup();
  const QString reason = "Synth B: the device has gone away; playback stopped";
  EXPECT_NE(testing::internal::GetCapturedStderr().find(("Frm_Main::DeviceLost: " + reason + "\n").toStdString()),
            std::string::npos);
  window->Cmb_Dev->hidePopup();
  EXPECT_EQ(StateOf(window->player).hStream, 0u);
  EXPECT_EQ(window->player.DeviceIndex, 0);
  EXPECT_EQ(window->Cmb_Dev->count(), 2);
  EXPECT_EQ(window->Lbl_Copyright->toolTip(), reason);
  window->Form_QueryUnload();
  EXPECT_EQ(StoredNumber("DeviceType"), 0);
}

TEST_F(WindowTest, DeviceEntriesShowTheirFullNamesAndFitTheDropDown) {
  const std::string longName = "JACK " + std::string(60, 'p') + ":in";
  midi::SetDeviceTable(Devices({"Synth A", longName}));
  ASSERT_TRUE(Load());
  ASSERT_EQ(window->Cmb_Dev->count(), 3);
  EXPECT_EQ(window->Cmb_Dev->itemText(2).size(), 31);
  EXPECT_EQ(window->Cmb_Dev->itemData(2, Qt::ToolTipRole).toString(), QString::fromStdString(longName));
  EXPECT_EQ(window->Cmb_Dev->itemData(0, Qt::ToolTipRole).toString(), "Event Log Mapper");
  QAbstractItemView* view = window->Cmb_Dev->view();
  EXPECT_GT(view->minimumWidth(), QFontMetrics(view->font()).horizontalAdvance(window->Cmb_Dev->itemText(2)));
}

// The field showed the end of a long name ("k Synthesizer") after the
// program set it, and the list's tooltip was only on the drop-down's entries.
TEST_F(WindowTest, TheDeviceFieldShowsANameFromItsBeginningWithTheFullNameAsTooltip) {
  const std::string longName = "JACK " + std::string(60, 'p') + ":in";
  midi::SetDeviceTable(Devices({"Synth A", longName}));
  ASSERT_TRUE(Load());  // the last entry, the long one, is chosen
  QLineEdit* edit = window->Cmb_Dev->lineEdit();
  const auto atItsBeginning = [&] { return edit->cursorPosition() == 0; };
  EXPECT_TRUE(atItsBeginning());
  EXPECT_EQ(window->Cmb_Dev->toolTip(), QString::fromStdString(longName));
  window->activateWindow();
  window->Cmb_Dev->setFocus();
  ASSERT_TRUE(WaitFor([&] { return window->Cmb_Dev->hasFocus(); }));
  QTest::keyClick(edit, Qt::Key_End);
  QTest::keyClick(edit, Qt::Key_X);  // a typed letter: the name is put back
  EXPECT_EQ(window->Cmb_Dev->currentText(), window->Cmb_Dev->itemText(2));
  EXPECT_TRUE(atItsBeginning());
  QTest::keyClick(edit, Qt::Key_End);
  window->Cmd_Play->setFocus();  // and when the field is left
  ASSERT_TRUE(WaitFor([&] { return !window->Cmb_Dev->hasFocus(); }));
  EXPECT_TRUE(atItsBeginning());
  window->Cmb_Dev->setCurrentIndex(1);
  EXPECT_EQ(window->Cmb_Dev->toolTip(), "Synth A");
}

// A scroll bar scrolls towards its start on wheel up and on its Up key: on
// the tempo bar that lowered the tempo.
TEST_F(WindowTest, WheelUpOnTheTempoBarRaisesTheTempo) {
  ASSERT_TRUE(Load());
  const auto wheel = [this](int notches, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    const QPointF at(20, 8);
    QWheelEvent e(at, window->HSl_Tempo->mapToGlobal(at), QPoint(), QPoint(0, 120 * notches),
                  Qt::NoButton, modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(window->HSl_Tempo, &e);
  };
  wheel(1);
  EXPECT_GT(window->HSl_Tempo->value(), 100);
  EXPECT_GT(StateOf(window->player).TempoRate, 1.0f);  // applied as the bar's own moves are
  wheel(-2);
  EXPECT_LT(window->HSl_Tempo->value(), 100);
  window->HSl_Tempo->setValue(100);
  window->activateWindow();
  window->HSl_Tempo->setFocus();
  ASSERT_TRUE(WaitFor([this] { return window->HSl_Tempo->hasFocus(); }));
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Up);  // and so does its Up key
  EXPECT_GT(window->HSl_Tempo->value(), 100);
}

TEST_F(WindowTest, TheTempoBarIsInTheTabOrder) {
  ASSERT_TRUE(Load());
  EXPECT_TRUE(window->HSl_Tempo->focusPolicy() & Qt::TabFocus);
  QWidget* w = window.get();
  bool found = false;
  for (int step = 0; step < 20 && !found; ++step) {
    w = w->nextInFocusChain();
    found = w == window->HSl_Tempo;
  }
  EXPECT_TRUE(found);
  window->activateWindow();
  window->HSl_Tempo->setFocus(Qt::TabFocusReason);
  ASSERT_TRUE(WaitFor([this] { return window->HSl_Tempo->hasFocus(); }));
  auto* frame = window->findChild<QFocusFrame*>();
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->widget(), window->HSl_Tempo);  // the focus is marked where it is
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
// the writer writes, and Play plays the song once it is all there, with the
// length its file has.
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
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->windowTitle() != "Tavik"; }, 2000));
  EXPECT_EQ(window->windowTitle(), "TavikPlay ->" + fifo);
  Mdl_Midi::SongFacts file;
  ASSERT_EQ(Mdl_Midi::LoadSongFacts(kSong, file), Mdl_Midi::kPlayed);
  EXPECT_GT(file.lengthMicros, 0);
  EXPECT_EQ(window->CurrentTrack().lengthMicros, file.lengthMicros);
}

// A song that takes no time plays once; then the window is idle and says why.
TEST_F(WindowTest, ASongThatTakesNoTimeEndsWithItsReason) {
  QTemporaryDir dir;
  const QString path = dir.filePath("empty.mid");
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(QByteArray::fromHex("4d546864000000060000000100604d54726b0000000400ff2f00"));
  file.close();
  ASSERT_TRUE(Load({path}));
  const QString reason = Mdl_Midi::NoPlayingTimeText();
  EXPECT_TRUE(QTest::qWaitFor([&] { return window->Lbl_Copyright->toolTip() == reason; }, 2000));
  EXPECT_EQ(window->windowTitle(), "Tavik");
  EXPECT_EQ(StateOf(window->player).hStream, 0u);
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
    const Shell::StopSignals bridge;
    CloseOnSignals(*window, bridge);
    bool boxShown = false;
    QObject owner;
    OnceTheBoxIsUp(&owner, [&](QMessageBox*) {
      boxShown = true;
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

// A signal in the first moments used to close the window while start-up drew
// it; start-up then played the first song with no window, for ever.
TEST_F(WindowTest, ASignalWhileStartUpDrawsTheWindowEndsIt) {
  window = std::make_unique<Frm_Main>();
  const Shell::StopSignals bridge;
  CloseOnSignals(*window, bridge);
  int unloads = 0;
  QObject::connect(window.get(), &Frm_Main::Unloaded, [&] { ++unloads; });
  raise(SIGTERM);  // caught now, handled once start-up turns the event loop
  ASSERT_TRUE(window->Form_Load({kSong}));
  EXPECT_EQ(unloads, 1);
  EXPECT_EQ(window->player.Status(), Mdl_Midi::PlayStatus::Stopped);
  EXPECT_FALSE(window->isVisible());
  EXPECT_EQ(StoredNumber("WindowView"), 0);  // shut down as by the close box
}

// ---- the desktop's controls: keys, media controls, tray tip ----

// A song of one long note whose first track is named name.
QString NamedSong(const QTemporaryDir& dir, const std::string& name, uint8_t key) {
  using namespace smf;
  const Bytes events = Cat({{0x00, 0xFF, 0x03}, Vlq(static_cast<uint32_t>(name.size())), smf::Text(name),
                            {0x00, 0x90, key, 0x64}, Vlq(96 * 60), {0x80, key, 0x00}});
  const QString path = dir.filePath(QString::fromStdString(name) + ".mid");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  const Bytes song = Smf(0, 96, {Track(events)});
  file.write(reinterpret_cast<const char*>(song.data()), static_cast<qint64>(song.size()));
  return path;
}

class DesktopTest : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    songs = {NamedSong(dir, "One", 60), NamedSong(dir, "Two", 62), NamedSong(dir, "Three", 64)};
  }
  void LoadActive(const QStringList& files) {
    ASSERT_TRUE(Load(files));
    QApplication::setActiveWindow(window.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  }
  MediaControl::Status Status() const { return window->PlaybackStatus(); }
  QString Title() const { return window->CurrentTrack().title; }

  QTemporaryDir dir;
  QStringList songs;
};

TEST_F(DesktopTest, KeysDriveThePlayerWhateverControlHasTheFocus) {
  LoadActive(songs);
  using S = MediaControl::Status;
  window->Cmd_Play->setFocus();
  QTest::keyClick(window->Cmd_Play, Qt::Key_Space);  // pauses, rather than pressing Play
  EXPECT_EQ(Status(), S::Paused);
  QTest::keyClick(window->Cmd_Play, Qt::Key_PageDown);  // the next song, held at its start
  EXPECT_EQ(Title(), "Two");
  EXPECT_EQ(Status(), S::Paused);
  QTest::keyClick(window->Cmd_Play, Qt::Key_Space);
  EXPECT_EQ(Status(), S::Playing);
  window->HSl_Tempo->setFocus();
  QTest::keyClick(window->HSl_Tempo, Qt::Key_PageUp);  // the slider's own key is the window's
  EXPECT_EQ(Title(), "One");
  EXPECT_EQ(window->HSl_Tempo->value(), 100);
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Plus);
  EXPECT_EQ(window->HSl_Tempo->value(), 105);
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Minus, Qt::KeypadModifier);
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Minus);
  EXPECT_EQ(window->HSl_Tempo->value(), 95);
  EXPECT_EQ(window->Lbl_NowTempo->text(), "  95%");

  window->Cmd_Stop->setFocus();
  QTest::keyClick(window->Cmd_Stop, Qt::Key_Return);  // Enter presses the focused button
  EXPECT_EQ(Status(), S::Stopped);
  QTest::keyClick(window->Cmd_Stop, Qt::Key_PageDown);  // stopped: only the entry moves
  EXPECT_EQ(Status(), S::Stopped);
  EXPECT_EQ(Title(), "One");
  QTest::keyClick(window->Cmd_Stop, Qt::Key_Space);  // plays when stopped
  EXPECT_EQ(Status(), S::Playing);
  EXPECT_EQ(Title(), "Two");

  FakeDialogs dialogs;
  window->UseDialogs(dialogs);
  QTest::keyClick(window->Cmd_Stop, Qt::Key_O, Qt::ControlModifier);
  EXPECT_EQ(dialogs.shown, 1);
  QTest::keyClick(window->Cmd_Stop, Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(window->M_Sub->isVisible());
  window->M_Sub->hide();
  QTest::keyClick(window->Cmd_Stop, Qt::Key_Q, Qt::ControlModifier);
  EXPECT_FALSE(window->isVisible());  // ended as End Program ends it
}

// The device list's text field used to take the focus at start-up and keep
// Space and the arrows for itself until the user pressed Tab.
TEST_F(DesktopTest, TheKeysWorkRightAfterStartUpAndAfterTheTray) {
  using S = MediaControl::Status;
  LoadActive(songs);
  EXPECT_EQ(QApplication::focusWidget(), window->Cmd_Play);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Status(), S::Paused);

  window->Cmb_Dev->setFocus(Qt::MouseFocusReason);  // the user clicked into the list
  ASSERT_TRUE(WaitFor([this] { return window->Cmb_Dev->hasFocus(); }));
  window->M_S_Task_Click();
  window->M_S_Task_Click();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  EXPECT_EQ(QApplication::focusWidget(), window->Cmd_Play);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
  EXPECT_EQ(Status(), S::Playing);
  window->Form_QueryUnload();

  SettingsStore::Key(SettingsStore::kMainKey).WriteNumber("WindowView", 1);
  ASSERT_TRUE(Load(songs));  // a start in the tray, then out of it
  ASSERT_TRUE(window->isHidden());
  window->M_S_Task_Click();
  QApplication::setActiveWindow(window.get());
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_PageDown);
  EXPECT_EQ(Title(), "Two");
}

// Pause, Next and Previous used to be keys only, and Play while paused
// started the song again from its beginning.
TEST_F(DesktopTest, TheMainMenuPausesAndMovesInThePlaylist) {
  using S = MediaControl::Status;
  LoadActive(songs);
  QStringList items;
  for (QAction* a : window->M_Sub->actions())
    if (!a->isSeparator()) items << a->text();
  EXPECT_EQ(items, (QStringList{"Play", "Pause\tSpace", "Stop", "Previous\tPgUp", "Next\tPgDown",
                                "Repeat", "Shuffle", "Loop Points", "Open File", "Recent Files",
                                "Soundfont...", "Reset", "Transpose", "Text Encoding", "Lyrics",
                                "Task Tray Change",
                                "End Program"}));
  const auto open = [this] {
    window->Form_MouseDown(2, 0, 0, 0);
    EXPECT_TRUE(window->M_Sub->isVisible());
  };
  const auto choose = [this](QAction* item) {
    item->trigger();
    window->M_Sub->hide();
  };
  open();
  EXPECT_TRUE(window->M_S_Pause->isEnabled());
  EXPECT_FALSE(window->M_S_Pause->isChecked());
  choose(window->M_S_Pause);
  EXPECT_EQ(Status(), S::Paused);
  window->SeekTo(3'000'000);
  open();
  EXPECT_TRUE(window->M_S_Pause->isChecked());
  choose(window->M_S_Play);  // goes on where it stands
  EXPECT_EQ(Status(), S::Playing);
  EXPECT_NEAR(static_cast<double>(window->PositionMicros()) / 1e6, 3.0, 0.5);
  open();
  choose(window->M_S_Next);
  EXPECT_EQ(Title(), "Two");
  open();
  choose(window->M_S_Previous);
  EXPECT_EQ(Title(), "One");
  open();
  choose(window->M_S_Play);  // while playing: from its beginning again
  EXPECT_LT(window->PositionMicros(), 500'000);
  choose(window->M_S_Stop);
  open();
  EXPECT_FALSE(window->M_S_Pause->isEnabled());
  window->M_Sub->hide();
  window->Open({songs[0]});
  open();
  EXPECT_FALSE(window->M_S_Next->isEnabled());  // one entry: nowhere to go
  window->M_Sub->hide();
}

TEST(RecentFiles, NewestFirstOnceAndTenAtMost) {
  const QStringList ten = {"j", "i", "h", "g", "f", "e", "d", "c", "b", "a"};
  const struct {
    QStringList before;
    QString added;
    QStringList after;
  } cases[] = {
      {{}, "a", {"a"}},
      {{"b", "a"}, "a", {"a", "b"}},  // played again: to the front, not twice
      {{"a", "b"}, "a", {"a", "b"}},
      {ten, "k", {"k", "j", "i", "h", "g", "f", "e", "d", "c", "b"}},  // the oldest goes
      {ten, "c", {"c", "j", "i", "h", "g", "f", "e", "d", "b", "a"}},
  };
  for (const auto& c : cases) EXPECT_EQ(RecentFiles::WithFile(c.before, c.added), c.after) << c.added.toStdString();
}

// Played or opened, the files are kept across runs; a missing one stays in the
// list but cannot be chosen; a chosen one plays alone.
TEST_F(DesktopTest, RecentFilesKeepWhatPlayedAndPlayTheChosenOneAlone) {
  const QString gone = NamedSong(dir, "Gone", 66);
  LoadActive({});
  window->Open({gone});
  window->Open(songs);
  window->Next();
  window->Form_QueryUnload();
  ASSERT_TRUE(QFile::remove(gone));
  SettingsStore::Key(QStringLiteral("Recent")).WriteText(QStringLiteral("File5"), QString());
  SettingsStore::Key(QStringLiteral("Recent")).WriteText(QStringLiteral("File9"), dir.filePath("x.mid"));
  LoadActive({});
  window->Form_MouseDown(2, 0, 0, 0);
  QStringList tips;
  QList<bool> enabled;
  for (QAction* item : window->M_S_Recent->actions()) {
    tips << item->toolTip();
    enabled << item->isEnabled();
  }
  EXPECT_EQ(tips, (QStringList{songs[1], songs[0], gone, dir.filePath("x.mid")}));
  EXPECT_EQ(enabled, (QList<bool>{true, true, false, false}));
  window->M_S_Recent->actions().at(1)->trigger();
  window->M_Sub->hide();
  EXPECT_EQ(window->player.FileList, QStringList{songs[0]});
  EXPECT_EQ(Title(), "One");
  EXPECT_EQ(Status(), MediaControl::Status::Playing);
}

TEST_F(WindowTest, RecentFilesIsDisabledUntilAFileHasPlayed) {
  ASSERT_TRUE(Load());  // the stored file of a first run: a folder and no file
  window->Form_MouseDown(2, 0, 0, 0);
  EXPECT_FALSE(window->M_S_Recent->menuAction()->isEnabled());
  window->M_Sub->hide();
}

TEST(PlaceTip, ElapsedLengthAndPlaceInTheList) {
  const struct {
    qint64 elapsed, length;
    int entry, entries;
    const char* tip;
  } cases[] = {
      {83'900'000, 296'000'000, 2, 7, "1:23 / 4:56  2/7"},
      {0, 500'000, 1, 1, "0:00 / 0:00  1/1"},
      {5'000'000, 0, 1, 3, "0:05  1/3"},  // the length not known
      {3'723'000'000, 36'000'000'000, 10, 12, "1:02:03 / 10:00:00  10/12"},
  };
  for (const auto& c : cases) EXPECT_EQ(PlaceTip(c.elapsed, c.length, c.entry, c.entries), c.tip);
  EXPECT_EQ(TipWithLine("Tavik - Song", "1:23 / 4:56  2/7", 63), "Tavik - Song\n1:23 / 4:56  2/7");
  EXPECT_EQ(TipWithLine("Tavik - A long title", "0:01  1/1", 17), "Tavik -\n0:01  1/1");  // the line stays whole
  EXPECT_EQ(TipWithLine("Tavik", "", 63), "Tavik");
}

// A left click or drag on the info line's lower strip seeks; the line shows
// the place in the text's colour, and both tips tell it.
TEST_F(DesktopTest, TheInfoLineShowsWhereTheSongIsAndItsLowerStripSeeks) {
  LoadActive({songs[0], songs[1]});
  window->Pause();
  InfoLine& line = *window->Lbl_Copyright;
  const qint64 length = window->CurrentTrack().lengthMicros;
  ASSERT_GT(length, 20'000'000);
  const QRect text = line.contentsRect();
  const auto at = [&](double fraction) { return text.left() + static_cast<int>(fraction * text.width()); };
  const auto position = [this] { return static_cast<double>(window->PositionMicros()); };
  const int bottom = line.height() - 1;

  QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(at(0.5), bottom - 8));  // above the strip
  EXPECT_LT(position(), 0.05 * length);
  QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(at(0.5), bottom));
  EXPECT_NEAR(position(), 0.5 * length, 0.02 * length);
  EXPECT_EQ(window->PlaybackStatus(), MediaControl::Status::Paused);
  EXPECT_NEAR(line.Progress(), 0.5, 0.02);

  const QImage drawn = line.grab().toImage();
  const QColor green(0, 255, 0);
  for (int y : {bottom, bottom - 1}) {
    EXPECT_EQ(drawn.pixelColor(at(0.45), y), green);
    EXPECT_NE(drawn.pixelColor(at(0.55), y), green);
  }
  EXPECT_NE(drawn.pixelColor(at(0.25), bottom - 2), green);  // two pixels high

  QTest::mousePress(&line, Qt::LeftButton, {}, QPoint(at(0.2), bottom - 3));
  EXPECT_NEAR(position(), 0.2 * length, 0.02 * length);
  QMouseEvent drag(QEvent::MouseMove, QPointF(at(0.8), 0), line.mapToGlobal(QPointF(at(0.8), 0)),
                   Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
  QApplication::sendEvent(&line, &drag);  // off the strip, the drag goes on
  EXPECT_NEAR(position(), 0.8 * length, 0.02 * length);
  QTest::mouseRelease(&line, Qt::LeftButton, {}, QPoint(at(0.8), 0));

  const QString place = PlaceTip(window->PositionMicros(), length, 1, 2);
  window->M_S_Task_Click();
  EXPECT_EQ(tray.tip, "Tavik - paused - One\n" + place);
  window->M_S_Task_Click();
  QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), line.mapToGlobal(QPoint(5, 5)));
  QApplication::sendEvent(&line, &help);
  EXPECT_EQ(QToolTip::text(), place);
  QToolTip::hideText();

  window->Stop();
  QApplication::processEvents();
  EXPECT_EQ(line.Progress(), -1);  // no song, no line
  QTest::mouseClick(&line, Qt::LeftButton, {}, QPoint(at(0.5), bottom));
  EXPECT_EQ(window->PlaybackStatus(), MediaControl::Status::Stopped);
}

// Lyric events at 2 s and 3 s, and at 10 s and 11 s, over one note of 30 s.
QString LyricsSong(const QTemporaryDir& dir) {
  using namespace smf;
  const auto lyric = [](uint32_t delta, const std::string& text) {
    return Cat({Vlq(delta), {0xFF, 0x05}, Vlq(static_cast<uint32_t>(text.size())), smf::Text(text)});
  };
  const Bytes events = Cat({{0x00, 0x90, 0x3C, 0x64}, lyric(384, "\\Twin"), lyric(192, "kle"),
                            lyric(1344, "/lit"), lyric(192, "tle"), Vlq(96 * 60 - 2112), {0x80, 0x3C, 0x00}});
  const QString path = dir.filePath("lyrics.mid");
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly));
  const Bytes song = Smf(0, 96, {Track(events)});
  file.write(reinterpret_cast<const char*>(song.data()), static_cast<qint64>(song.size()));
  return path;
}

TEST_F(DesktopTest, TheInfoLineShowsTheLyricsAsTheyAreSung) {
  LoadActive({LyricsSong(dir)});
  window->Pause();
  InfoLine& line = *window->Lbl_Copyright;
  EXPECT_EQ(window->CurrentTrack().lyrics, "Twinkle\nlittle");
  const struct {
    qint64 micros;
    const char* lyric;
    int lit;
  } places[] = {{0, "Twinkle", 0},       {2'000'000, "Twinkle", 4}, {3'500'000, "Twinkle", 7},
                {4'000'000, "little", 0}, {10'000'000, "little", 3}, {1'000'000, "Twinkle", 0}};
  for (const auto& place : places) {
    SCOPED_TRACE(place.micros);
    window->SeekTo(place.micros);
    EXPECT_EQ(line.Lyric(), place.lyric);
    EXPECT_EQ(line.LyricLit(), place.lit);
  }

  // "Twin" sung, in the line's own green; "kle" to come, dimmer.
  window->SeekTo(2'000'000);
  const QImage drawn = line.grab().toImage();
  const QRect text = line.contentsRect();
  const int split = text.left() + QFontMetrics(line.font()).horizontalAdvance(QStringLiteral("Twin"));
  const auto greenest = [&](int from, int to) {  // how much greener than grey a pixel gets
    int most = 0;
    for (int x = from; x < to; ++x) {
      for (int y = 0; y < line.height() - InfoLine::kStripHeight; ++y) {
        const QColor c = drawn.pixelColor(x, y);
        most = std::max(most, c.green() - std::max(c.red(), c.blue()));
      }
    }
    return most;
  };
  EXPECT_GT(greenest(text.left(), split), 200);
  const int rest = greenest(split + 1, text.right());
  EXPECT_GT(rest, 40);
  EXPECT_LT(rest, 160);

  window->M_S_Lyrics->trigger();  // off: the marquee again
  EXPECT_EQ(line.Lyric(), "");
  int32_t stored = -99;
  SettingsStore::Key(QStringLiteral("View")).ReadNumber(QStringLiteral("Lyrics"), stored);
  EXPECT_EQ(stored, 0);
  window->M_S_Lyrics->trigger();
  EXPECT_EQ(line.Lyric(), "Twinkle");
  window->Stop();
  QApplication::processEvents();
  EXPECT_EQ(line.Lyric(), "");
}

TEST_F(DesktopTest, LeftAndRightSeekFiveSecondsAndAPauseHolds) {
  LoadActive({songs[0]});  // one note of 24 s
  window->HSl_Tempo->setFocus();  // the slider's own arrow keys are the window's
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Space);
  ASSERT_EQ(Status(), MediaControl::Status::Paused);
  const double start = static_cast<double>(window->PositionMicros()) / 1e6;
  const struct {
    Qt::Key key;
    double position;
  } steps[] = {{Qt::Key_Right, start + 5}, {Qt::Key_Right, start + 10}, {Qt::Key_Left, start + 5},
               {Qt::Key_Left, start}, {Qt::Key_Left, 0}};
  for (const auto& step : steps) {
    QTest::keyClick(window->HSl_Tempo, step.key);
    EXPECT_NEAR(static_cast<double>(window->PositionMicros()) / 1e6, step.position, 0.01);
    EXPECT_EQ(Status(), MediaControl::Status::Paused);
  }
  EXPECT_EQ(window->HSl_Tempo->value(), 100);
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Right);
  QTest::keyClick(window->HSl_Tempo, Qt::Key_Space);
  EXPECT_EQ(Status(), MediaControl::Status::Playing);
  EXPECT_GE(window->PositionMicros(), 5'000'000);
}

TEST_F(DesktopTest, MediaControlsReadAndMoveThePlayerAsTheUserWould) {
  LoadActive({songs[0]});
  MediaControl& controls = *window;
  const MediaControl::Track track = controls.CurrentTrack();
  EXPECT_EQ(track.title, "One");
  EXPECT_EQ(track.path, songs[0]);
  EXPECT_EQ(track.lengthMicros, 30'000'000);  // 60 quarters at the player's 500000 us
  EXPECT_EQ(controls.EntryCount(), 1);
  controls.SetTempoPercent(150);  // a Rate write: the slider moves and applies it
  EXPECT_EQ(window->HSl_Tempo->value(), 150);
  EXPECT_EQ(window->Lbl_NowTempo->text(), " 150%");
  EXPECT_FLOAT_EQ(StateOf(window->player).TempoRate, 1.5f);
  controls.Open({songs[2], songs[1]});  // as a drop does
  EXPECT_EQ(window->player.FileList, (QStringList{songs[2], songs[1]}));
  EXPECT_EQ(controls.CurrentTrack().title, "Three");
  EXPECT_GT(controls.CurrentTrack().number, track.number);
  controls.Open({});
  EXPECT_EQ(controls.EntryCount(), 2);

  window->M_S_Task_Click();  // into the tray
  ASSERT_TRUE(window->isHidden());
  controls.Raise();          // out of it again
  EXPECT_FALSE(window->isHidden());
  EXPECT_FALSE(tray.shown);
}

// A song read from a pipe shows in the media controls from the start of the
// read, by its file's name, and keeps its place when its own title comes.
TEST_F(DesktopTest, TheMediaControlsShowASongFromAPipeWhileItIsRead) {
  LoadActive({songs[0]});
  MediaControl& controls = *window;
  const int first = controls.CurrentTrack().number;
  const QString fifo = dir.filePath("piped");
  ASSERT_EQ(mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
  const int writer = open(QFile::encodeName(fifo).constData(), O_RDWR);  // never waits for a reader
  ASSERT_GE(writer, 0);
  controls.Open({fifo});
  const MediaControl::Track reading = controls.CurrentTrack();
  EXPECT_GT(reading.number, first);
  EXPECT_EQ(reading.title, "piped");
  EXPECT_EQ(reading.path, fifo);
  QFile song(songs[1]);
  ASSERT_TRUE(song.open(QIODevice::ReadOnly));
  const QByteArray bytes = song.readAll();
  ASSERT_EQ(write(writer, bytes.constData(), bytes.size()), bytes.size());
  close(writer);
  EXPECT_TRUE(WaitFor([&] { return Title() == "Two"; }));
  EXPECT_EQ(controls.CurrentTrack().number, reading.number);
  EXPECT_EQ(controls.CurrentTrack().path, fifo);
}

TEST_F(DesktopTest, VolumeIsTheSynthesizersLevelAndOtherDevicesKeepTheirOwn) {
  LoadActive({songs[0]});  // on "Synth B", an output of its own
  window->SetVolume(0.25);
  EXPECT_EQ(window->Volume(), 1.0);
  EXPECT_EQ(midi::SynthVolume(), 1.0);
  midi::SetDeviceTable(Devices({"Synth A", midi::kSynthName}));
  window->Form_QueryUnload();
  LoadActive({songs[0]});
  ASSERT_EQ(window->SelectedDeviceText(), midi::kSynthName);
  window->SetVolume(0.25);
  EXPECT_EQ(window->Volume(), 0.25);
  EXPECT_EQ(midi::SynthVolume(), 0.25);
  midi::SetSynthVolume(1.0);
}

QString StoredSoundfont() {
  QString v = QStringLiteral("<missing>");
  SettingsStore::Key(QStringLiteral("Synth")).ReadText(QStringLiteral("Soundfont"), v);
  return v;
}

// "Soundfont..." shows the file dialog for soundfonts. The one chosen loads
// while the song plays on; once it has, it is stored and the song goes on
// from where it was. One that does not load says why and is not stored. A
// soundfont dropped with songs is chosen the same way, and the songs become
// the playlist.
TEST_F(DesktopTest, AChosenSoundfontIsStoredOnceItLoadsAndOneThatDoesNotSaysWhy) {
  midi::SetDeviceTable(Devices({"Synth A", midi::kSynthName}));
  LoadActive({songs[0]});
  ASSERT_EQ(window->SelectedDeviceText(), midi::kSynthName);
  const QString good = dir.filePath("good.sf2");
  ASSERT_TRUE(sinefont::Write(good.toStdString(), 69));
  const QString broken = WriteFile("broken.sf2", "RIFF....sfbk no soundfont");
  FakeDialogs dialogs;
  window->UseDialogs(dialogs);
  const auto choose = [&](const QString& file) {
    dialogs.answer = file + QChar(0);  // as the dialog answers for one file
    window->M_S_Soundfont->trigger();
    return WaitFor([this] { return !window->findChild<SoundfontChoice*>()->Loading(); }, 10000);
  };

  window->SeekTo(2'000'000);
  ASSERT_TRUE(choose(broken));
  EXPECT_EQ(dialogs.seenTitle, "Soundfont");
  EXPECT_TRUE(dialogs.seenFilter.contains("*.sf2;*.sf3"));
  EXPECT_TRUE(window->Lbl_Copyright->toolTip().contains("cannot load the soundfont " + broken))
      << window->Lbl_Copyright->toolTip().toStdString();
  EXPECT_EQ(StoredSoundfont(), "<missing>");
  EXPECT_EQ(Status(), MediaControl::Status::Playing);

  const qint64 before = window->PositionMicros();
  ASSERT_TRUE(choose(good));
  EXPECT_EQ(StoredSoundfont(), good);
  EXPECT_EQ(Status(), MediaControl::Status::Playing);
  EXPECT_NEAR(static_cast<double>(window->PositionMicros() - before) / 1e6, 0.0, 0.5);

  Settings::WriteSoundfont(QString());
  QMimeData drop;
  drop.setUrls({QUrl::fromLocalFile(good), QUrl::fromLocalFile(songs[1])});
  window->Form_OLEDragDrop(drop);
  EXPECT_EQ(window->player.FileList, QStringList{songs[1]});
  ASSERT_TRUE(WaitFor([this] { return !window->findChild<SoundfontChoice*>()->Loading(); }, 10000));
  EXPECT_EQ(StoredSoundfont(), good);
  midi::Synth::ChooseSoundfont("");
}

TEST_F(DesktopTest, TheTrayTipSaysPausedWithTheTitle) {
  LoadActive({songs[1]});
  window->M_S_Task_Click();
  ASSERT_TRUE(tray.shown);
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - Two - 100%");
  window->Pause();
  QApplication::processEvents();
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - paused - Two");
  EXPECT_FALSE(window->Tmr_StrLoop->isActive());  // the info line holds still
  window->Resume();
  QApplication::processEvents();
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - Two - 100%");
  EXPECT_TRUE(window->Tmr_StrLoop->isActive());
  window->Pause();
  window->M_S_Task_Click();  // out of the tray and in again while paused
  window->M_S_Task_Click();
  EXPECT_EQ(tray.tip.section('\n', 0, 0), "Tavik - paused - Two");
}

// Ctrl+Up, Ctrl+Down and Ctrl+0 (also from the device list's text field) and
// the Transpose menu move the key; the note sounding keeps its own, and both
// tips tell the transposition below what they hold.
TEST_F(DesktopTest, TransposeKeysAndMenuMoveTheKeyAndTheTipsTellIt) {
  const auto log = std::make_shared<midi::EventLog>();
  midi::SetDeviceTable(midi::EventLogTable(log));
  const auto sent = [&log] {
    QStringList lines;
    for (const midi::LoggedMessage& m : log->messages()) {
      std::string line;
      midi::AppendLogLine(line, 0, m.bytes.data(), m.bytes.size());
      lines << QString::fromStdString(line).section(' ', 1).trimmed();
    }
    return lines;
  };
  const auto checked = [this] {
    for (QAction* item : window->M_Transpose->actions())
      if (item->isChecked()) return item->text();
    return QString();
  };
  const auto infoTip = [this] {
    QHelpEvent help(QEvent::ToolTip, QPoint(5, 5), window->Lbl_Copyright->mapToGlobal(QPoint(5, 5)));
    QApplication::sendEvent(window->Lbl_Copyright, &help);
    const QString tip = QToolTip::text();
    QToolTip::hideText();
    return tip;
  };
  LoadActive({songs[0]});  // one long note at key 60
  ASSERT_TRUE(WaitFor([&] { return sent().contains("90 3C 64"); }));
  EXPECT_EQ(checked(), "0");
  EXPECT_EQ(window->M_Transpose->actions().size(), 25);

  QWidget* focused = QApplication::focusWidget();
  for (int i = 0; i < 3; ++i) QTest::keyClick(focused, Qt::Key_Up, Qt::ControlModifier);
  QTest::keyClick(focused, Qt::Key_Down, Qt::ControlModifier);
  window->Cmb_Dev->setFocus(Qt::MouseFocusReason);
  ASSERT_TRUE(WaitFor([this] { return window->Cmb_Dev->hasFocus(); }));
  const QString device = window->Cmb_Dev->currentText();
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up, Qt::ControlModifier);
  EXPECT_EQ(window->Cmb_Dev->currentText(), device);
  EXPECT_EQ(window->player.Transpose(), 3);
  EXPECT_EQ(checked(), "+3");
  EXPECT_EQ(infoTip().section('\n', -1), "Transpose +3");
  window->M_S_Task_Click();
  EXPECT_EQ(tray.tip.section('\n', -1), "Transpose +3");
  window->M_S_Task_Click();

  window->Stop();  // the note ends where it began
  window->Play();
  ASSERT_TRUE(WaitFor([&] { return sent().size() >= 4; }));
  EXPECT_EQ(sent().mid(0, 4), (QStringList{"90 3C 64", "80 3C 00", "B0 40 00", "90 3F 64"}));

  window->Cmd_Play->setFocus();
  QTest::keyClick(window->Cmd_Play, Qt::Key_0, Qt::ControlModifier);
  EXPECT_EQ(window->player.Transpose(), 0);
  EXPECT_EQ(checked(), "0");
  EXPECT_FALSE(infoTip().contains("Transpose"));
  window->M_Transpose->actions().back()->trigger();
  EXPECT_EQ(window->player.Transpose(), -12);
  QTest::keyClick(window->Cmd_Play, Qt::Key_Down, Qt::ControlModifier);  // it stays at the end
  EXPECT_EQ(window->player.Transpose(), -12);
  EXPECT_EQ(checked(), "-12");
}

TEST_F(DesktopTest, EveryControlHasAnAccessibleName) {
  ASSERT_TRUE(Load({songs[0]}));
  const QList<QWidget*> controls = {window->Cmb_Dev,  window->Cmd_File,      window->HSl_Tempo,
                                    window->Cmd_Stop, window->Cmd_Play,      window->Lbl_Info,
                                    window->Lbl_Dev,  window->Lbl_Copyright, window->Lbl_NowTempo,
                                    window->Lbl_Tempo};
  for (QWidget* control : controls) {
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(control);
    ASSERT_NE(a, nullptr);
    EXPECT_FALSE(a->text(QAccessible::Name).isEmpty()) << control->metaObject()->className();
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
