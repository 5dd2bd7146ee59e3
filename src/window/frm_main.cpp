// Threads: the window's thread only (see frm_main.h).
#include "window/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <cmath>

#include "engine/mdl_midi.h"
#include "playlist/mdl_dlg.h"
#include "platform/midi/midi_stream.h"
#include "platform/screen/screen_capture.h"
#include "platform/shell/tray_host.h"
#include "window/settings_steps.h"
#include "playlist/mdl_file.h"

namespace {

const QString kMincho = QStringLiteral("ＭＳ 明朝");
const QString kTimes = QStringLiteral("Times New Roman");
const QColor kGreen(0, 255, 0);
const QColor kLightGrey(192, 192, 192);

// The player's faces belong to another window system; these are their
// nearest installed twins (mincho for every glyph, Latin ones included).
void InstallFontSubstitutes() {
  QFont::insertSubstitution(kMincho, QStringLiteral("IPAMincho"));
  QFont::insertSubstitution(kTimes, QStringLiteral("Liberation Serif"));
}

void SetFace(QWidget* w, const QString& family, int points, bool bold = false) {
  QFont f(family);
  f.setPointSize(points);
  f.setBold(bold);
  w->setFont(f);
}

void SetColours(QWidget* w, const QColor& back, const QColor& text) {
  QPalette p = w->palette();
  if (back.isValid()) {
    p.setColor(QPalette::Window, back);
    w->setAutoFillBackground(true);
  }
  p.setColor(QPalette::WindowText, text);
  w->setPalette(p);
}

QLabel* NewLabel(QWidget* parent, const QString& text, Qt::Alignment align) {
  auto* l = new QLabel(text, parent);
  l->setTextFormat(Qt::PlainText);  // an ampersand is itself, never an access key
  l->setAlignment(align | Qt::AlignVCenter);
  // A click on a label is the label's own, not the window surface's.
  l->setAttribute(Qt::WA_NoMousePropagation);
  return l;
}

QPushButton* NewButton(QWidget* parent, const QString& text) {
  auto* b = new QPushButton(text, parent);
  QPalette p = b->palette();
  p.setColor(QPalette::Button, kLightGrey);
  b->setPalette(p);
  b->setFocusPolicy(Qt::TabFocus);
  return b;
}

int MouseButton(Qt::MouseButton b) {
  switch (b) {
    case Qt::LeftButton: return 1;
    case Qt::RightButton: return 2;
    case Qt::MiddleButton: return 4;
    default: return 0;
  }
}

int ShiftState(Qt::KeyboardModifiers m) {
  return (m & Qt::ShiftModifier ? 1 : 0) | (m & Qt::ControlModifier ? 2 : 0) |
         (m & Qt::AltModifier ? 4 : 0);
}

}  // namespace

int FontPoints(int n, double twipsPerPixel) {
  return static_cast<int>(std::lround(n * twipsPerPixel)) / 15;
}

// Topmost through the flags, from the first show on: setting the flag on a
// shown window would hide it again. No maximize box.
Frm_Main::Frm_Main()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      player(*this, midi::Streams()),
      kept_(kClientWidth, kClientHeight, QImage::Format_RGB32),
      dialogs_(&FileDialogs::QtDialogs()) {
  InstallFontSubstitutes();
  kept_.fill(Qt::black);
  setWindowTitle(QStringLiteral("Tavik"));
  setWindowIcon(shell::ProgramIcon());
  setAcceptDrops(true);
  setFixedSize(kClientWidth, kClientHeight);  // the frame is the window manager's
  CreateControls();
  CreateMenus();
  ConnectHandlers();
}

Frm_Main::~Frm_Main() {
  // The controls outlive this part of the window, and an editable list still
  // reports a choice when it loses the focus: no handler may run from here on.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

void Frm_Main::CreateControls() {
  Lbl_Info = NewLabel(this, QString(), Qt::AlignLeft);  // first, so it lies under the texts
  Lbl_Info->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Lbl_Info->setLineWidth(1);
  SetColours(Lbl_Info, Qt::black, kGreen);

  Cmb_Dev = new QComboBox(this);
  Cmb_Dev->setEditable(true);
  Cmb_Dev->setInsertPolicy(QComboBox::NoInsert);
  Cmb_Dev->setCompleter(nullptr);
  Cmb_Dev->setEditText(QStringLiteral("MIDI Device"));

  Tmr_StrLoop = new QTimer(this);
  Tmr_StrLoop->setInterval(400);

  Cmd_File = NewButton(this, QStringLiteral("File"));
  HSl_Tempo = new QScrollBar(Qt::Horizontal, this);
  HSl_Tempo->setRange(10, 200);
  HSl_Tempo->setValue(100);
  Cmd_Stop = NewButton(this, QStringLiteral("Stop"));
  Cmd_Play = NewButton(this, QStringLiteral("Play"));

  Lbl_Dev = NewLabel(this, QStringLiteral("MIDI Out Device"), Qt::AlignHCenter);
  const QPalette system = QApplication::palette();
  SetColours(Lbl_Dev, system.color(QPalette::Base), system.color(QPalette::Text));
  Lbl_Copyright = NewLabel(this, QStringLiteral(" Not Entry"), Qt::AlignLeft);
  SetColours(Lbl_Copyright, QColor(), kGreen);
  Lbl_NowTempo = NewLabel(this, QStringLiteral(" 100%"), Qt::AlignLeft);
  SetColours(Lbl_NowTempo, QColor(), kGreen);
  Lbl_Tempo = NewLabel(this, QStringLiteral("10% < Tempo < 200%"), Qt::AlignHCenter);
  SetColours(Lbl_Tempo, Qt::white, Qt::black);
}

void Frm_Main::CreateMenus() {
  M_Sub = new QMenu(QStringLiteral("Task Tray Or Menu"), this);
  M_S_Play = M_Sub->addAction(QStringLiteral("Play"));
  M_S_Stop = M_Sub->addAction(QStringLiteral("Stop"));
  M_Sub->addSeparator();
  M_S_Open = M_Sub->addAction(QStringLiteral("Open File"));
  M_Sub->addSeparator();
  M_S_Task = M_Sub->addAction(QStringLiteral("Task Tray Change"));
  M_Sub->addSeparator();
  M_S_End = M_Sub->addAction(QStringLiteral("End Program"));

  M_Tempo = new QMenu(QStringLiteral("TempoSet"), this);
  M_T_Up = M_Tempo->addAction(QStringLiteral("Tempo Up"));
  M_T_Down = M_Tempo->addAction(QStringLiteral("Tempo Down"));
}

void Frm_Main::ConnectHandlers() {
  connect(Cmd_Play, &QPushButton::clicked, this, &Frm_Main::Cmd_Play_Click);
  connect(Cmd_Stop, &QPushButton::clicked, this, &Frm_Main::Cmd_Stop_Click);
  connect(Cmd_File, &QPushButton::clicked, this, &Frm_Main::Cmd_File_Click);
  connect(Cmb_Dev, &QComboBox::activated, this, &Frm_Main::Cmb_Dev_Click);
  // Only the user's edits: the handler's own put-back must not raise it again.
  connect(Cmb_Dev->lineEdit(), &QLineEdit::textEdited, this, &Frm_Main::Cmb_Dev_Change);
  connect(HSl_Tempo, &QScrollBar::valueChanged, this, &Frm_Main::HSl_Tempo_Change);
  connect(Tmr_StrLoop, &QTimer::timeout, this, &Frm_Main::Tmr_StrLoop_Timer);
  connect(M_S_Play, &QAction::triggered, this, &Frm_Main::M_S_Play_Click);
  connect(M_S_Stop, &QAction::triggered, this, &Frm_Main::M_S_Stop_Click);
  connect(M_S_Open, &QAction::triggered, this, &Frm_Main::M_S_Open_Click);
  connect(M_S_Task, &QAction::triggered, this, &Frm_Main::M_S_Task_Click);
  connect(M_S_End, &QAction::triggered, this, &Frm_Main::M_S_End_Click);
  connect(M_T_Up, &QAction::triggered, this, &Frm_Main::M_T_Up_Click);
  connect(M_T_Down, &QAction::triggered, this, &Frm_Main::M_T_Down_Click);
}

void Frm_Main::LayOut() {
  const double tpp = 1440.0 / logicalDpiX();
  SetFace(Cmb_Dev, kMincho, FontPoints(9, tpp));
  Cmb_Dev->setGeometry(64, 56, 105, Cmb_Dev->sizeHint().height());
  SetFace(Cmd_File, kTimes, FontPoints(16, tpp));
  Cmd_File->setGeometry(256, 8, 57, 25);
  SetFace(Cmd_Play, kTimes, FontPoints(12, tpp), true);
  Cmd_Play->setGeometry(8, 38, 49, 15);
  SetFace(Cmd_Stop, kTimes, FontPoints(12, tpp), true);
  Cmd_Stop->setGeometry(8, 58, 49, 16);
  // The frame is the window manager's: the client area is what stays fixed,
  // first centred on the screen.
  const QRect screenArea = screen()->geometry();
  setGeometry(QRect(screenArea.center() - QPoint(kClientWidth / 2, kClientHeight / 2),
                    QSize(kClientWidth, kClientHeight)));
  HSl_Tempo->setGeometry(176, 59, 137, 17);
  SetFace(Lbl_Copyright, kMincho, FontPoints(12, tpp));
  Lbl_Copyright->setGeometry(8, 11, 197, 16);
  SetFace(Lbl_Dev, kTimes, FontPoints(9, tpp));
  Lbl_Dev->setGeometry(66, 40, 99, 15);
  SetFace(Lbl_Info, kTimes, 12);
  Lbl_Info->setGeometry(8, 8, 241, 25);
  SetFace(Lbl_NowTempo, kTimes, FontPoints(12, tpp));
  Lbl_NowTempo->setGeometry(204, 11, 41, 16);
  SetFace(Lbl_Tempo, kTimes, FontPoints(9, tpp));
  Lbl_Tempo->setGeometry(176, 40, 135, 14);
}

// Entry k of the list stands for device id k-1; false when there is none.
bool Frm_Main::FillDeviceList() {
  const uint32_t n = midi::midiOutGetNumDevs();
  player.DeviceIndex = static_cast<int32_t>(n);
  if (n == 0) return false;
  // One record for every id, as a failed query then repeats the entry before.
  midi::MIDIOUTCAPSA caps;
  for (int64_t id = -1; id < static_cast<int64_t>(n); ++id) {
    midi::midiOutGetDevCapsA(static_cast<uint32_t>(id), &caps, midi::kOutCapsSize);
    Cmb_Dev->hide();
    Cmb_Dev->addItem(
        Mdl_File::TrimAtNull(QString::fromUtf8(caps.szPname, sizeof caps.szPname)));
    Cmb_Dev->show();
  }
  return true;
}

bool Frm_Main::Form_Load(const QStringList& arguments) {
  player.FileList.clear();  // no playlist until the stored file makes one
  LayOut();
  if (!FillDeviceList()) {
    // Nothing was read, so nothing is written, also when a signal to end
    // closes the window while the box is up.
    unloaded_ = true;
    QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tavik"),
                    QStringLiteral("MIDIデバイスを検出できませんでした。"), QMessageBox::Ok);
    box.exec();
    return false;
  }
  player.DeviceIndex = Settings::ReadDeviceChoice(player.DeviceIndex);
  Cmb_Dev->setCurrentIndex(player.DeviceIndex);
  Cmb_Dev->lineEdit()->home(false);  // a long name shows its beginning
  Cmb_Dev_Click();
  Settings::ReadLastFile(LastFolder, LastPlayFile);
  player.FileList = QStringList{LastFolder + LastPlayFile};
  CreateBackdrop(TheBackdrop, width(), height());
  Mdl_File::ListCommandLineFiles(arguments, player.FileList);
  // Without a tray, hiding would leave no way back to the window.
  const bool inTray = Settings::ReadStartInTray() && shell::Host().Available();
  hide();
  if (inTray) {
    ToggleTrayIcon();
    PaintBackdrop();
  } else {
    PaintBackdrop();
    show();
    QCoreApplication::processEvents();
  }
  player.FileIndex = 0;
  player.PlayMidi(player.FileList.at(0));
  return true;
}

void Frm_Main::Form_QueryUnload() {
  if (unloaded_) return;
  unloaded_ = true;
  if (TheTray.TrayIcon(nullptr, WM_MOUSEMOVE, nullptr, QStringLiteral("App.EXEName"))) {
    ToggleTrayIcon();
  }
  player.StopPlay();
  ReleaseBackdrop(TheBackdrop);
  Settings::WriteSettings(LastFolder, LastPlayFile, player.DeviceIndex, isHidden());
  emit Unloaded();
}

void Frm_Main::ToggleTrayIcon() {
  TheTray.TrayIcon(this, WM_MOUSEMOVE, nullptr, QStringLiteral("Tavik"));
}

// The screen under the client area, taken while the window is off the
// screen, tinted into the kept image.
void Frm_Main::PaintBackdrop() {
  StoreCapture(TheBackdrop, screen::CaptureArea(geometry()));
  BackPixels = TheBackdrop.Bits;
  TintPixels(BackPixels, TheBackdrop.Header);
  QPainter(&kept_).drawImage(0, 0, PixelsToImage(BackPixels, TheBackdrop.Header));
  update();
}

void Frm_Main::Cmd_Play_Click() { player.PlayMidi(player.FileList.value(player.FileIndex)); }

void Frm_Main::Cmd_Stop_Click() { player.StopPlay(); }

void Frm_Main::Cmd_File_Click() {
  const QChar nul(0);
  const QString filter = QStringLiteral("midiファイル") + nul + QStringLiteral("*.mid") + nul +
                         QStringLiteral("全てのファイル") + nul + QStringLiteral("*.*") + nul;
  QString defExt = QStringLiteral("*.mid");
  int32_t filterIndex = 0;
  const QString result =
      Mdl_Dlg::ShowFileDialog(*dialogs_, 2, 1, QStringLiteral("再生するMidiファイルを開く"), LastFolder,
                              LastPlayFile, defExt, filter, filterIndex);
  if (result.isEmpty()) return;
  Mdl_File::ParseDialogFiles(result, player.FileList);
  player.UpdateLoopOne();
  Mdl_File::SplitPath(player.FileList.at(0), LastFolder, LastPlayFile);
  player.FileIndex = 0;
  player.PlayMidi(player.FileList.at(0));
}

void Frm_Main::Cmb_Dev_Click() {
  // Hidden only while start-up adds an entry.
  if (!Cmb_Dev->isHidden()) Cmb_Dev_Change();
}

void Frm_Main::Cmb_Dev_Change() {
  const QString text = Cmb_Dev->currentText();
  for (int k = 0; k < Cmb_Dev->count(); ++k) {
    if (Cmb_Dev->itemText(k) != text) continue;
    // At start-up's selection there is no playlist yet: only the choice moves.
    if (k != player.DeviceIndex && player.FileList.isEmpty()) {
      player.DeviceIndex = k;
    } else if (k != player.DeviceIndex) {
      player.StopPlay();
      player.DeviceIndex = k;
      player.PlayMidi(player.FileList.value(player.FileIndex));
    }
    return;
  }
  Cmb_Dev->setEditText(Cmb_Dev->itemText(player.DeviceIndex));
}

void Frm_Main::HSl_Tempo_Change() { player.KGTempoSet(); }

void Frm_Main::M_S_Play_Click() { Cmd_Play_Click(); }
void Frm_Main::M_S_Stop_Click() { Cmd_Stop_Click(); }
void Frm_Main::M_S_Open_Click() { Cmd_File_Click(); }

void Frm_Main::M_S_Task_Click() {
  if (isHidden()) {
    ToggleTrayIcon();
    Mdl_Window::AnimateTray(this, true);
    show();
  } else if (!shell::Host().Available()) {
    showMinimized();
  } else {
    hide();
    Mdl_Window::AnimateTray(this, false);
    ToggleTrayIcon();
  }
}

void Frm_Main::M_S_End_Click() { close(); }

void Frm_Main::M_T_Up_Click() {
  const int v = HSl_Tempo->value();
  HSl_Tempo->setValue(v + 5 <= HSl_Tempo->maximum() ? v + 5 : HSl_Tempo->maximum());
}

void Frm_Main::M_T_Down_Click() {
  const int v = HSl_Tempo->value();
  HSl_Tempo->setValue(v - 5 < HSl_Tempo->minimum() ? HSl_Tempo->minimum() : v - 5);
}

void Frm_Main::Form_MouseDown(int button, int shift, int x, int y) {
  (void)shift, (void)x, (void)y;
  if (button == 2) ShowPopup(M_Sub);
}

void Frm_Main::Form_MouseMove(int button, int shift, int x, int y) {
  (void)button, (void)shift, (void)y;
  if (!isHidden()) return;
  switch (static_cast<uint32_t>(x)) {
    case shell::kLeftButtonDown:
      BringForward();
      ShowPopup(M_Tempo);
      break;
    case shell::kLeftButtonDoubleClick:
      BringForward();
      M_S_Task_Click();
      break;
    case shell::kRightButtonDown:
      BringForward();
      ShowPopup(M_Sub);
      break;
    default:
      break;
  }
}

void Frm_Main::Form_OLEDragDrop(const QMimeData& drop) {
  QStringList dropped;
  Mdl_File::ListDroppedFiles(drop, dropped);
  if (dropped.isEmpty()) return;  // nothing to play: the playlist stays
  player.FileList = dropped;
  player.FileIndex = 0;
  player.PlayMidi(player.FileList.at(0));
}

void Frm_Main::Tmr_StrLoop_Timer() {
  player.ScrollText.TurnLeft(2);
  Lbl_Copyright->setText(player.ScrollText.left(18));
}

void Frm_Main::SetCaption(const QString& text) { setWindowTitle(text); }
void Frm_Main::SetCopyrightCaption(const QString& text) { Lbl_Copyright->setText(text); }
// The output went away: stop as the Stop button does; the window stays usable.
void Frm_Main::DeviceLost() { Cmd_Stop_Click(); }
void Frm_Main::SetNowTempoCaption(const QString& text) { Lbl_NowTempo->setText(text); }
int Frm_Main::TempoValue() const { return HSl_Tempo->value(); }

void Frm_Main::SetMarqueeEnabled(bool on) {
  if (!on) {
    Tmr_StrLoop->stop();
  } else if (!Tmr_StrLoop->isActive()) {
    Tmr_StrLoop->start();
  }
}

QString Frm_Main::SelectedDeviceText() const {
  return Cmb_Dev->currentIndex() >= 0 ? Cmb_Dev->itemText(Cmb_Dev->currentIndex())
                                      : Cmb_Dev->currentText();
}

// The popup opens at the mouse and the call returns at once.
void Frm_Main::ShowPopup(QMenu* menu) { menu->popup(QCursor::pos()); }

// The tray's popups need the program in front, or they do not close when
// the user clicks elsewhere.
void Frm_Main::BringForward() {
  activateWindow();
  QCoreApplication::processEvents();
}

bool Frm_Main::event(QEvent* e) {
  if (e->type() == shell::TrayMessageEvent::EventType()) {
    const auto* m = static_cast<shell::TrayMessageEvent*>(e);
    if (m->message == WM_MOUSEMOVE) Form_MouseMove(0, 0, static_cast<int>(m->action), 0);
    return true;
  }
  return QWidget::event(e);
}

void Frm_Main::paintEvent(QPaintEvent*) { QPainter(this).drawImage(0, 0, kept_); }

void Frm_Main::mousePressEvent(QMouseEvent* e) {
  const QPoint at = e->position().toPoint();
  Form_MouseDown(MouseButton(e->button()), ShiftState(e->modifiers()), at.x(), at.y());
}

void Frm_Main::dragEnterEvent(QDragEnterEvent* e) {
  if (e->mimeData()->hasUrls()) e->acceptProposedAction();
}

void Frm_Main::dropEvent(QDropEvent* e) { Form_OLEDragDrop(*e->mimeData()); }

void Frm_Main::closeEvent(QCloseEvent* e) {
  Form_QueryUnload();
  e->accept();
}
