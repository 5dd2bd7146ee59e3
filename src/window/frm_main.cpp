// Threads: the window's thread only (see frm_main.h).
#include "window/frm_main.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QFocusFrame>
#include <QKeyEvent>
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
#include <QSignalBlocker>
#include <QStyleHints>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/mdl_midi.h"
#include "playlist/dialog/mdl_dlg.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/output_device.h"
#include "platform/shell/fixed_frame.h"
#include "platform/shell/tray_host.h"
#include "window/settings/settings_steps.h"
#include "playlist/paths/mdl_file.h"
#include "sound/devices/synth_volume.h"
#include "sound/devices/system_devices.h"
#include "window/choice_menu.h"
#include "window/device_choice.h"
#include "window/fitted_button.h"
#include "window/recent_files.h"
#include "window/repeat_menu.h"
#include "window/soundfont_choice.h"
#include "window/text_encoding_menu.h"
#include "window/status_texts.h"
#include "window/transpose_control.h"
#include "window/window_keys.h"

namespace {

const QString kMincho = QStringLiteral("ＭＳ 明朝");
const QString kTimes = QStringLiteral("Times New Roman");
const QColor kGreen(0, 255, 0);
const QColor kLightGrey(192, 192, 192);

QFont Face(const QString& family, int points, bool bold = false) {
  QFont f(family);
  f.setPointSize(points);
  f.setBold(bold);
  return f;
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

template <typename Label = QLabel>
Label* NewLabel(QWidget* parent, const QString& text, Qt::Alignment align) {
  auto* l = new Label(parent);
  l->setText(text);
  l->setTextFormat(Qt::PlainText);  // an ampersand is itself, never an access key
  l->setAlignment(align | Qt::AlignVCenter);
  // A click on a label is the label's own, not the window surface's.
  l->setAttribute(Qt::WA_NoMousePropagation);
  return l;
}

QPushButton* NewButton(QWidget* parent, const QString& text) {
  auto* b = new FittedButton(text, parent);
  QPalette p = b->palette();
  p.setColor(QPalette::Button, kLightGrey);
  b->setPalette(p);
  b->setFocusPolicy(Qt::TabFocus);
  b->setAutoDefault(true);  // Enter presses the button with the focus
  return b;
}

// A menu item that shows the window's key for it, as menus show shortcuts.
// Only shown: the window's own key acts, also while the menu is closed.
QAction* AddKeyedItem(QMenu* menu, const QString& text, const QKeySequence& key) {
  return menu->addAction(text + QLatin1Char('\t') + key.toString(QKeySequence::NativeText));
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

// The style marks the focus on few controls, and on the tempo bar not at
// all: one frame follows the focus from control to control of window.
void KeepFocusVisible(QWidget* window) {
  auto* frame = new QFocusFrame(window);
  QObject::connect(qApp, &QApplication::focusChanged, frame, [window, frame](QWidget*, QWidget* now) {
    frame->setWidget(now && now->window() == window ? now : nullptr);
  });
}

// The device list as the service has it now: each entry's text (the device
// record's name, cut to 31 bytes) and its full name.
struct DeviceList {
  QStringList texts;
  QStringList fullNames;
};

DeviceList ReadDeviceList() {
  DeviceList list;
  const uint32_t n = midi::midiOutGetNumDevs();
  // One record for every id, as a failed query then repeats the entry before.
  midi::MIDIOUTCAPSA caps;
  for (int64_t id = -1; id < static_cast<int64_t>(n); ++id) {
    const auto device = static_cast<uint32_t>(id);
    midi::midiOutGetDevCapsA(device, &caps, midi::kOutCapsSize);
    list.texts.append(
        Mdl_File::TrimAtNull(QString::fromUtf8(caps.szPname, sizeof caps.szPname)));
    list.fullNames.append(QString::fromStdString(midi::DeviceFullName(device)));
  }
  return list;
}

// An entry that names a folder and no file is no song: the first run's.
bool NamesNoFile(const QString& path) {
  return !Mdl_File::IsResourceEntry(path) && Mdl_File::FilePart(path).isEmpty();
}

// The song at path as the media controls show it before its bytes are read:
// by its file's name, its length unknown.
MediaControl::Track LoadingTrack(int number, const QString& path) {
  const bool builtIn = Mdl_File::IsResourceEntry(path);
  MediaControl::Track track;
  track.number = number;
  track.title = builtIn ? path : Mdl_File::FilePart(path);
  track.path = builtIn ? QString() : QFileInfo(path).absoluteFilePath();
  return track;
}

}  // namespace

int FontPoints(int n, double twipsPerPixel) {
  return static_cast<int>(std::lround(n * twipsPerPixel)) / 15;
}

// The player's faces belong to another window system; these are their
// nearest installed twins (mincho for every glyph, Latin ones included).
// Installed once: a font may be resolving on another thread by the next window.
QStringList Frm_Main::Faces() {
  static const bool installed = [] {
    QFont::insertSubstitution(kMincho, QStringLiteral("IPAMincho"));
    QFont::insertSubstitution(kTimes, QStringLiteral("Liberation Serif"));
    return true;
  }();
  (void)installed;
  return {kMincho, kTimes};
}

// Topmost through the flags, from the first show on: setting the flag on a
// shown window would hide it again. No maximize box.
Frm_Main::Frm_Main()
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint | Qt::WindowStaysOnTopHint),
      player(*this, midi::Streams()),
      kept_(kClientWidth, kClientHeight, QImage::Format_RGB32),
      dialogs_(&Mdl_Dlg::QtDialogs()) {
  firstCapture_.emplace(CentredClientArea());
  Faces();
  kept_.fill(Qt::black);
  setWindowTitle(QStringLiteral("Tavik"));
  setAcceptDrops(true);
  setFixedSize(kClientWidth, kClientHeight);  // the frame is the window manager's
  Shell::KeepFixedFrame(*this);
  CreateControls();
  CreateMenus();
  ConnectHandlers();
  KeepFocusVisible(this);
  CreateKeys();
  NameControls();
}

Frm_Main::~Frm_Main() {
  // The controls outlive this part of the window, and an editable list still
  // reports a choice when it loses the focus: no handler may run from here on.
  for (QObject* child : findChildren<QObject*>()) disconnect(child, nullptr, this, nullptr);
}

// Each control has its face from the start: a text laid out in the default
// face first would make that face, on the way to the screen, for nothing.
void Frm_Main::CreateControls() {
  const double tpp = 1440.0 / logicalDpiX();
  Lbl_Info = NewLabel(this, QString(), Qt::AlignLeft);  // first, so it lies under the texts
  Lbl_Info->setFont(Face(kTimes, 12));
  Lbl_Info->setFrameStyle(QFrame::Panel | QFrame::Sunken);
  Lbl_Info->setLineWidth(1);
  SetColours(Lbl_Info, Qt::black, kGreen);

  Cmb_Dev = new DeviceCombo(this, Face(kMincho, FontPoints(9, tpp)));
  Cmb_Dev->setEditText(QStringLiteral("MIDI Device"));

  Tmr_StrLoop = new QTimer(this);
  Tmr_StrLoop->setInterval(400);
  trayClick_ = new QTimer(this);
  trayClick_->setSingleShot(true);

  Cmd_File = NewButton(this, QStringLiteral("File"));
  Cmd_File->setFont(Face(kTimes, FontPoints(16, tpp)));
  HSl_Tempo = new QScrollBar(Qt::Horizontal, this);
  HSl_Tempo->setRange(10, 200);
  HSl_Tempo->setValue(100);
  HSl_Tempo->setFocusPolicy(Qt::TabFocus);  // a scroll bar takes none of its own
  HSl_Tempo->installEventFilter(this);  // up is faster (TempoBarEvent)
  Cmd_Stop = NewButton(this, QStringLiteral("Stop"));
  Cmd_Stop->setFont(Face(kTimes, FontPoints(12, tpp), true));
  Cmd_Play = NewButton(this, QStringLiteral("Play"));
  Cmd_Play->setFont(Face(kTimes, FontPoints(12, tpp), true));

  Lbl_Dev = NewLabel(this, QStringLiteral("MIDI Out Device"), Qt::AlignHCenter);
  Lbl_Dev->setFont(Face(kTimes, FontPoints(9, tpp)));
  const QPalette system = QApplication::palette();
  SetColours(Lbl_Dev, system.color(QPalette::Base), system.color(QPalette::Text));
  Lbl_Copyright = NewLabel<InfoLine>(this, QStringLiteral(" Not Entry"), Qt::AlignLeft);
  Lbl_Copyright->setFont(Face(kMincho, FontPoints(12, tpp)));
  Lbl_Copyright->UseTipLines([this] { return InfoTipLines(); });
  SetColours(Lbl_Copyright, QColor(), kGreen);
  Lbl_NowTempo = NewLabel(this, QStringLiteral(" 100%"), Qt::AlignLeft);
  Lbl_NowTempo->setFont(Face(kTimes, FontPoints(12, tpp)));
  SetColours(Lbl_NowTempo, QColor(), kGreen);
  Lbl_Tempo = NewLabel(this, QStringLiteral("10% < Tempo < 200%"), Qt::AlignHCenter);
  Lbl_Tempo->setFont(Face(kTimes, FontPoints(9, tpp)));
  SetColours(Lbl_Tempo, Qt::white, Qt::black);
}

void Frm_Main::CreateMenus() {
  M_Sub = new QMenu(QStringLiteral("Task Tray Or Menu"), this);
  M_S_Play = M_Sub->addAction(QStringLiteral("Play"));
  M_S_Pause = AddKeyedItem(M_Sub, QStringLiteral("Pause"), kPauseKey);
  M_S_Pause->setCheckable(true);
  M_S_Stop = M_Sub->addAction(QStringLiteral("Stop"));
  M_S_Previous = AddKeyedItem(M_Sub, QStringLiteral("Previous"), kPreviousKey);
  M_S_Next = AddKeyedItem(M_Sub, QStringLiteral("Next"), kNextKey);
  M_Sub->addSeparator();
  repeat_ = new RepeatMenu(M_Sub, player, [this] { PlayerChanged(); });
  player.LoopPoints.passes = Settings::ReadLoopCount();
  M_S_LoopPoints = AddStoredSwitch(QStringLiteral("Loop Points"), QStringLiteral("Playback"),
                                   QStringLiteral("LoopPoints"), false,
                                   [this](bool on) { player.LoopPoints.on = on; });
  M_Sub->addSeparator();
  M_S_Open = M_Sub->addAction(QStringLiteral("Open File"));
  M_S_Recent = M_Sub->addMenu(QStringLiteral("Recent Files"));
  recentFiles_ = Settings::ReadRecentFiles();
  M_S_Soundfont = M_Sub->addAction(QStringLiteral("Soundfont..."));
  soundfont_ = new SoundfontChoice(this);
  M_Sub->addSeparator();
  CreatePlaybackMenus();
  TextEncodingMenu::Add(M_Sub, player, [this] { SongTextsReread(); });
  lyrics_ = new LyricsLine(player, *Lbl_Copyright, this);
  M_S_Lyrics = AddStoredSwitch(QStringLiteral("Lyrics"), QStringLiteral("View"),
                               QStringLiteral("Lyrics"), true, [this](bool on) { lyrics_->SetShown(on); });
  M_Sub->addSeparator();
  M_S_Task = M_Sub->addAction(QStringLiteral("Task Tray Change"));
  M_Sub->addSeparator();
  M_S_End = M_Sub->addAction(QStringLiteral("End Program"));

  M_Tempo = new QMenu(QStringLiteral("TempoSet"), this);
  M_T_Up = M_Tempo->addAction(QStringLiteral("Tempo Up"));
  M_T_Down = M_Tempo->addAction(QStringLiteral("Tempo Down"));
}

// The resets in their menu's order.
constexpr Mdl_Midi::SynthReset kResets[] = {Mdl_Midi::SynthReset::None, Mdl_Midi::SynthReset::Gm,
                                            Mdl_Midi::SynthReset::Gs, Mdl_Midi::SynthReset::Xg};

int ResetPosition(Mdl_Midi::SynthReset reset) {
  return static_cast<int>(std::find(std::begin(kResets), std::end(kResets), reset) -
                          std::begin(kResets));
}

void Frm_Main::CreatePlaybackMenus() {
  M_Reset = AddChoiceMenu(M_Sub, QStringLiteral("Reset"),
                          {QStringLiteral("None"), QStringLiteral("GM"), QStringLiteral("GS"),
                           QStringLiteral("XG")},
                          ResetPosition(player.Reset),
                          [this](int position) { player.Reset = kResets[position]; });
  transpose_ = std::make_unique<TransposeControl>(*M_Sub, player, [this] { ShowTrayTip(); });
  M_Transpose = transpose_->Menu();
}

// A check item of the main menu whose state is stored, and applied at once.
QAction* Frm_Main::AddStoredSwitch(const QString& text, const QString& keyPath,
                                   const QString& name, bool fallback,
                                   std::function<void(bool)> apply) {
  QAction* item = M_Sub->addAction(text);
  item->setCheckable(true);
  item->setChecked(Settings::ReadSwitch(keyPath, name, fallback));
  apply(item->isChecked());
  connect(item, &QAction::toggled, this, [keyPath, name, apply](bool on) {
    Settings::WriteSwitch(keyPath, name, on);
    apply(on);
  });
  return item;
}

void Frm_Main::ConnectHandlers() {
  connect(Cmd_Play, &QPushButton::clicked, this, &Frm_Main::Cmd_Play_Click);
  connect(Cmd_Stop, &QPushButton::clicked, this, &Frm_Main::Cmd_Stop_Click);
  connect(Cmd_File, &QPushButton::clicked, this, &Frm_Main::Cmd_File_Click);
  connect(Cmb_Dev, &QComboBox::activated, this, &Frm_Main::Cmb_Dev_Click);
  // Only the user's edits: the handler's own put-back must not raise it again.
  connect(Cmb_Dev->lineEdit(), &QLineEdit::textEdited, this, &Frm_Main::Cmb_Dev_Change);
  connect(Cmb_Dev, &DeviceCombo::DropDown, this, &Frm_Main::Cmb_Dev_DropDown);
  connect(trayClick_, &QTimer::timeout, this, &Frm_Main::TrayClickTimedOut);
  connect(HSl_Tempo, &QScrollBar::valueChanged, this, &Frm_Main::HSl_Tempo_Change);
  connect(Tmr_StrLoop, &QTimer::timeout, this, &Frm_Main::Tmr_StrLoop_Timer);
  connect(Lbl_Copyright, &InfoLine::SeekAsked, this,
          [this](double at) {
            if (track_.lengthMicros > 0) SeekWithin(std::llround(at * track_.lengthMicros));
          });
  connect(M_S_Play, &QAction::triggered, this, &Frm_Main::M_S_Play_Click);
  connect(M_S_Pause, &QAction::triggered, this, &Frm_Main::M_S_Pause_Click);
  connect(M_S_Stop, &QAction::triggered, this, &Frm_Main::M_S_Stop_Click);
  connect(M_S_Previous, &QAction::triggered, this, &Frm_Main::M_S_Previous_Click);
  connect(M_S_Next, &QAction::triggered, this, &Frm_Main::M_S_Next_Click);
  connect(M_Sub, &QMenu::aboutToShow, this, &Frm_Main::UpdateMenuItems);
  connect(M_S_Open, &QAction::triggered, this, &Frm_Main::M_S_Open_Click);
  connect(M_S_Soundfont, &QAction::triggered, this, [this] { soundfont_->Ask(*dialogs_); });
  connect(soundfont_, &SoundfontChoice::Loaded, this, &Frm_Main::SoundfontLoaded);
  connect(soundfont_, &SoundfontChoice::Failed, this, [this](const QString&, const QString& why) {
    ShowFailure("SoundfontChoice", QString(), why);
  });
  connect(M_S_Task, &QAction::triggered, this, &Frm_Main::M_S_Task_Click);
  connect(M_S_End, &QAction::triggered, this, &Frm_Main::M_S_End_Click);
  connect(M_T_Up, &QAction::triggered, this, &Frm_Main::M_T_Up_Click);
  connect(M_T_Down, &QAction::triggered, this, &Frm_Main::M_T_Down_Click);
}

// Window-wide: they go ahead of the focused control (see window_keys.h).
void Frm_Main::CreateKeys() {
  keys_ = new WindowKeys(*this, *Cmb_Dev);
  keys_->Add({kPauseKey}, [this] { PlayPause(*this); });
  keys_->Add({kPreviousKey}, [this] { Previous(); });
  keys_->Add({kNextKey}, [this] { Next(); });
  keys_->Add({QKeySequence(Qt::Key_Left)}, [this] { SeekBy(-kSeekStep); });
  keys_->Add({QKeySequence(Qt::Key_Right)}, [this] { SeekBy(kSeekStep); });
  keys_->Add({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::KeypadModifier | Qt::Key_Plus)},
             [this] { M_T_Up_Click(); });
  keys_->Add({QKeySequence(Qt::Key_Minus), QKeySequence(Qt::KeypadModifier | Qt::Key_Minus)},
             [this] { M_T_Down_Click(); });
  keys_->Add({QKeySequence(Qt::CTRL | Qt::Key_O)}, [this] { Cmd_File_Click(); });
  transpose_->AddKeys(*keys_);
  keys_->Add({QKeySequence(Qt::Key_Menu), QKeySequence(Qt::SHIFT | Qt::Key_F10)},
             [this] { M_Sub->popup(mapToGlobal(rect().center())); });
  keys_->Add({QKeySequence(Qt::CTRL | Qt::Key_Q)}, [this] { M_S_End_Click(); });
}

// For screen readers; the labels that show a text are named by it already.
void Frm_Main::NameControls() {
  Cmb_Dev->setAccessibleName(QStringLiteral("MIDI Out Device"));
  HSl_Tempo->setAccessibleName(QStringLiteral("Tempo"));
  HSl_Tempo->setAccessibleDescription(QStringLiteral("10% < Tempo < 200%"));
  Cmd_File->setAccessibleName(QStringLiteral("Open File"));
  Cmd_Play->setAccessibleName(QStringLiteral("Play"));
  Cmd_Stop->setAccessibleName(QStringLiteral("Stop"));
  Lbl_Copyright->setAccessibleName(QStringLiteral("Song information"));
  Lbl_NowTempo->setAccessibleName(QStringLiteral("Current tempo"));
  Lbl_Info->setAccessibleName(QStringLiteral("Song"));
  Lbl_Dev->setAccessibleName(QStringLiteral("MIDI Out Device"));
  Lbl_Tempo->setAccessibleName(QStringLiteral("Tempo range"));
}

// The faces are the controls' own from their making (CreateControls).
void Frm_Main::LayOut() {
  Cmb_Dev->setGeometry(64, 56, 105, Cmb_Dev->sizeHint().height());
  Cmd_File->setGeometry(256, 8, 57, 25);
  Cmd_Play->setGeometry(8, 38, 49, 15);
  Cmd_Stop->setGeometry(8, 58, 49, 16);
  setGeometry(CentredClientArea());
  HSl_Tempo->setGeometry(176, 59, 137, 17);
  Lbl_Copyright->setGeometry(8, 11, 197, 16);
  Lbl_Dev->setGeometry(66, 40, 99, 15);
  Lbl_Info->setGeometry(8, 8, 241, 25);
  Lbl_NowTempo->setGeometry(204, 11, 41, 16);
  Lbl_Tempo->setGeometry(176, 40, 135, 14);
  // The info text ends a blank's width before the tempo label, whose place
  // it overlaps by a pixel: a long text would run into the percentage.
  const int blank = QFontMetrics(Lbl_NowTempo->font()).horizontalAdvance(QLatin1Char(' '));
  Lbl_Copyright->setContentsMargins(
      0, 0, Lbl_Copyright->geometry().right() + 1 - Lbl_NowTempo->x() + blank, 0);
}

// The frame is the window manager's: the client area is what stays fixed,
// first centred on the screen.
QRect Frm_Main::CentredClientArea() const {
  const QRect screenArea = screen()->geometry();
  return {screenArea.center() - QPoint(kClientWidth / 2, kClientHeight / 2),
          QSize(kClientWidth, kClientHeight)};
}

// Entry k of the list stands for device id k-1; false when there is none.
bool Frm_Main::FillDeviceList() {
  const uint32_t n = midi::midiOutGetNumDevs();
  player.DeviceIndex = static_cast<int32_t>(n);
  if (n == 0) return false;
  const DeviceList list = ReadDeviceList();
  for (const QString& text : list.texts) {
    Cmb_Dev->hide();
    Cmb_Dev->addItem(text);
    Cmb_Dev->show();
  }
  deviceNames_ = list.fullNames;
  Cmb_Dev->ShowFullNames(deviceNames_);
  return true;
}

// The ports are read again; the device in use keeps its place by name, so the
// song plays on. When it is gone the choice falls back to the mapper, and a
// song playing on it stops as on a device loss.
void Frm_Main::RefreshDevices() {
  if (rereadDevices_) rereadDevices_();
  if (midi::midiOutGetNumDevs() == 0) return;  // nothing to choose from: the list stays
  const DeviceList list = ReadDeviceList();
  if (list.fullNames == deviceNames_) return;
  const QString inUse = deviceNames_.value(player.DeviceIndex);
  const int32_t position = DevicePosition(list.fullNames, inUse, -1);
  {
    const QSignalBlocker quiet(Cmb_Dev);  // the user chose nothing
    Cmb_Dev->clear();
    Cmb_Dev->addItems(list.texts);
    deviceNames_ = list.fullNames;
    Cmb_Dev->ShowFullNames(deviceNames_);
    player.DeviceIndex = std::max(position, 0);
    Cmb_Dev->setCurrentIndex(player.DeviceIndex);
  }
  if (position < 0 && player.Status() != Mdl_Midi::PlayStatus::Stopped) StopForLostDevice(inUse);
}

// The window shows before the ports are read to the end: the list and the
// choice are made from all of them once it has been painted, before the first
// song starts.
bool Frm_Main::Form_Load(const QStringList& arguments, const std::function<void()>& devicesRead) {
  starting_ = true;
  player.FileList.clear();  // no playlist until the device is chosen
  LayOut();
  Settings::ReadLastFile(LastFolder, LastPlayFile);
  QStringList playlist{LastFolder + LastPlayFile};
  UsePlayback(Settings::ReadPlayback());
  CreateBackdrop(TheBackdrop, width(), height());
  Mdl_File::ListCommandLineFiles(arguments, playlist);
  // Without a tray, hiding would leave no way back to the window.
  const bool inTray = Settings::ReadStartInTray() && Shell::Host().Available();
  setWindowIcon(Shell::WindowIcon());
  hide();
  FocusPlay();
  if (inTray) {
    ToggleTrayIcon();
    PaintBackdrop();
  } else {
    PaintBackdrop();
    show();
    QCoreApplication::processEvents();
  }
  if (devicesRead) devicesRead();
  if (!FillDeviceList()) {
    NoDeviceFound();
    return false;
  }
  player.DeviceIndex = DevicePosition(deviceNames_, Settings::ReadDeviceName(),
                                      Settings::ReadDeviceChoice(player.DeviceIndex));
  Cmb_Dev->setCurrentIndex(player.DeviceIndex);
  Cmb_Dev_Click();
  starting_ = false;
  if (closeAsked_) {
    close();
    return true;
  }
  player.FileList = playlist;
  player.FileIndex = 0;
  player.PlayMidi(player.FileList.at(0));
  return true;
}

// The message, unless a close came first, with the window and its icon gone;
// nothing is written, so the stored values stay as they were, also when a
// signal to end closes the box.
void Frm_Main::NoDeviceFound() {
  starting_ = false;
  unloaded_ = true;
  RemoveTrayIcon();
  hide();
  if (closeAsked_) return;
  QMessageBox box(QMessageBox::NoIcon, QStringLiteral("Tavik"),
                  QStringLiteral("MIDIデバイスを検出できませんでした。"), QMessageBox::Ok);
  box.exec();
}

void Frm_Main::Form_QueryUnload() {
  if (unloaded_) return;
  unloaded_ = true;
  RemoveTrayIcon();
  player.StopPlay();
  ReleaseBackdrop(TheBackdrop);
  Settings::Playback playback = playbackRead_;
  playback.reset = Mdl_Midi::SynthResetName(player.Reset);
  Settings::WriteSettings(LastFolder, LastPlayFile, player.DeviceIndex,
                          deviceNames_.value(player.DeviceIndex), isHidden(), playback);
  emit Unloaded();
}

void Frm_Main::RemoveTrayIcon() {
  if (TheTray.TrayIcon(nullptr, WM_MOUSEMOVE, nullptr, QStringLiteral("App.EXEName"))) {
    ToggleTrayIcon();
  }
}

// A stored text the window does not know keeps the default, and is stored
// back only when the user chooses another.
void Frm_Main::UsePlayback(const Settings::Playback& playback) {
  playbackRead_ = playback;
  player.Reset = Mdl_Midi::SynthResetNamed(playback.reset).value_or(Mdl_Midi::SynthReset::None);
  CheckChoice(M_Reset, ResetPosition(player.Reset));
}

void Frm_Main::ToggleTrayIcon() { TheTray.TrayIcon(this, WM_MOUSEMOVE, nullptr, TrayTip()); }

void Frm_Main::SetTrayTip(const QString& tip) {
  trayTip_ = tip;
  ShowTrayTip();
}

// The tray hears of the tip only when it changed: the place line turns each second.
void Frm_Main::ShowTrayTip() {
  const QString tip = TrayTip();
  if (tip == shownTrayTip_) return;
  shownTrayTip_ = tip;
  TheTray.SetTip(tip);
}

// While paused the tip says so, with the song's title; below, where the song is.
QString Frm_Main::TrayTip() const {
  const QString tip = PlaybackStatus() == Status::Paused ? PausedTip(songTitle_) : trayTip_;
  return TipWithLine(tip, TipLines(), Mdl_Window::kTipLimit);
}

QString Frm_Main::TipLines() const {
  QStringList lines{PlaceLine(), transpose_->TipLine()};
  lines.removeAll(QString());
  return lines.join(QLatin1Char('\n'));
}

// The tray's lines, and the built-in synthesizer's soundfont while it plays.
QString Frm_Main::InfoTipLines() const {
  QStringList lines{TipLines(), PlaysThroughSynth() ? SoundfontChoice::InUseLine() : QString()};
  lines.removeAll(QString());
  return lines.join(QLatin1Char('\n'));
}

// Empty while no song is loaded.
QString Frm_Main::PlaceLine() const {
  if (PlaybackStatus() == Status::Stopped || !loading_.isEmpty()) return QString();
  return PlaceTip(PositionMicros(), track_.lengthMicros, player.CurrentEntry() + 1, EntryCount());
}

void Frm_Main::ShowPlace() {
  const qint64 length = track_.lengthMicros;
  const bool loaded = PlaybackStatus() != Status::Stopped && length > 0;
  Lbl_Copyright->SetProgress(loaded ? static_cast<double>(PositionMicros()) / length : -1);
  lyrics_->Follow();
  ShowTrayTip();
}

void Frm_Main::PlayerChanged() {
  if (changePending_) return;
  changePending_ = true;
  QTimer::singleShot(0, this, [this] {
    changePending_ = false;
    mpris_.Update();
    ShowPlace();
  });
}

// The screen under the client area, taken while the window is off the
// screen, tinted into the kept image.
void Frm_Main::PaintBackdrop() {
  StoreCapture(TheBackdrop, CaptureUnderWindow());
  BackPixels = TheBackdrop.Bits;
  TintPixels(BackPixels, TheBackdrop.Header);
  QPainter(&kept_).drawImage(0, 0, PixelsToImage(BackPixels, TheBackdrop.Header));
  update();
}

QImage Frm_Main::CaptureUnderWindow() {
  QImage picture = firstCapture_ && firstCapture_->Area() == geometry()
                       ? firstCapture_->Take()
                       : Screen::CaptureArea(geometry());
  firstCapture_.reset();
  return picture;
}

// A paused song goes on where it stands; otherwise the entry starts again.
void Frm_Main::Cmd_Play_Click() {
  if (player.Status() == Mdl_Midi::PlayStatus::Paused) {
    player.ResumePlay();
  } else {
    player.PlayMidi(player.FileList.value(player.FileIndex));
  }
}

void Frm_Main::Cmd_Stop_Click() {
  player.StopPlay();
  songTitle_.clear();
  Lbl_Copyright->setToolTip(QString());
  SetTrayTip(QStringLiteral("Tavik"));
}

void Frm_Main::Cmd_File_Click() {
  const QChar nul(0);
  // Every suffix the desktop entry offers the program for.
  const QString filter = QStringLiteral("midiファイル") + nul +
                         QStringLiteral("*.mid;*.midi;*.kar;*.smf") + nul +
                         QStringLiteral("全てのファイル") + nul + QStringLiteral("*.*") + nul;
  QString defExt = QStringLiteral("*.mid");
  int32_t filterIndex = 0;
  QString initDir = Mdl_File::DialogFolder(LastFolder);
  const QString result =
      Mdl_Dlg::ShowFileDialog(*dialogs_, 2, 1, QStringLiteral("再生するMidiファイルを開く"), initDir,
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

void Frm_Main::Cmb_Dev_DropDown() { RefreshDevices(); }

// The entry the text field names: the selected one when the field shows its
// text, since entries cut to 31 bytes may share a text; else the first entry
// with that text; -1 when none has it.
int Frm_Main::NamedEntry() const {
  const QString text = Cmb_Dev->currentText();
  const int selected = Cmb_Dev->currentIndex();
  if (selected >= 0 && Cmb_Dev->itemText(selected) == text) return selected;
  return Cmb_Dev->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
}

void Frm_Main::Cmb_Dev_Change() {
  const int k = NamedEntry();
  if (k < 0) {
    Cmb_Dev->setEditText(Cmb_Dev->itemText(player.DeviceIndex));
  } else if (k != player.DeviceIndex && player.FileList.isEmpty()) {
    // At start-up's selection there is no playlist yet: only the choice moves.
    player.DeviceIndex = k;
  } else if (k != player.DeviceIndex) {
    player.StopPlay();
    player.DeviceIndex = k;
    player.PlayMidi(player.FileList.value(player.FileIndex));
  }
}

void Frm_Main::HSl_Tempo_Change() {
  player.KGTempoSet();
  if (!songTitle_.isEmpty()) SetTrayTip(PlayingTip(songTitle_, TempoValue()));
}

void Frm_Main::M_S_Play_Click() { Cmd_Play_Click(); }
void Frm_Main::M_S_Pause_Click() { PlayPause(*this); }
void Frm_Main::M_S_Stop_Click() { Cmd_Stop_Click(); }
void Frm_Main::M_S_Previous_Click() { Previous(); }
void Frm_Main::M_S_Next_Click() { Next(); }

// The menu's items as the player stands when it opens.
void Frm_Main::UpdateMenuItems() {
  const Status status = PlaybackStatus();
  M_S_Pause->setEnabled(status != Status::Stopped);
  M_S_Pause->setChecked(status == Status::Paused);
  M_S_Previous->setEnabled(EntryCount() > 1);
  M_S_Next->setEnabled(EntryCount() > 1);
  RecentFiles::FillMenu(*M_S_Recent, recentFiles_, [this](const QString& file) { Open({file}); });
}
void Frm_Main::M_S_Open_Click() { Cmd_File_Click(); }

void Frm_Main::M_S_Task_Click() {
  if (isHidden()) {
    ToggleTrayIcon();
    Mdl_Window::AnimateTray(this, true);
    FocusPlay();
    show();
  } else if (!Shell::Host().Available()) {
    FocusPlay();
    showMinimized();
  } else {
    hide();
    Mdl_Window::AnimateTray(this, false);
    ToggleTrayIcon();
  }
}

void Frm_Main::M_S_End_Click() { close(); }

// The window's keys act at once: an editable list, the first control in the
// tab order, would take the focus and keep the keys without Ctrl for its text.
void Frm_Main::FocusPlay() { Cmd_Play->setFocus(Qt::OtherFocusReason); }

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
    case Shell::kLeftButtonDown:
      // The menu waits: a popup opened at once would swallow a double click's
      // second click. A second click within the wait is the double click.
      if (!trayClick_->isActive()) {
        trayClick_->start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
        break;
      }
      [[fallthrough]];
    case Shell::kLeftButtonDoubleClick:
      trayClick_->stop();
      BringForward();
      M_S_Task_Click();
      break;
    case Shell::kRightButtonDown:
      BringForward();
      ShowPopup(M_Sub);
      break;
    default:
      break;
  }
}

void Frm_Main::TrayClickTimedOut() {
  if (!isHidden()) return;
  BringForward();
  ShowPopup(M_Tempo);
}

// A soundfont among the files is chosen as in "Soundfont..."; the others
// become the playlist.
void Frm_Main::Form_OLEDragDrop(const QMimeData& drop) {
  QStringList dropped;
  Mdl_File::ListDroppedFiles(drop, dropped);
  QStringList songs;
  for (const QString& file : dropped) {
    if (Mdl_File::IsSoundfontName(file)) soundfont_->Load(file);
    else songs.append(file);
  }
  Open(songs);
}

// The song goes on where it is, with the new soundfont.
void Frm_Main::SoundfontLoaded() {
  if (player.Status() != Status::Stopped && PlaysThroughSynth()) SeekTo(PositionMicros());
}

void Frm_Main::Tmr_StrLoop_Timer() {
  player.ScrollText.TurnLeft(2);
  Lbl_Copyright->setText(player.ScrollText.left(18));
  ShowPlace();
}

void Frm_Main::SetCaption(const QString& text) {
  setWindowTitle(text);
  PlayerChanged();
}
void Frm_Main::SetCopyrightCaption(const QString& text) { Lbl_Copyright->setText(text); }

// Playback has ended as after Stop (a song that takes no time): the reason shows.
void Frm_Main::ShowReason(const QString& text) { ShowFailure("ShowReason", QString(), text); }

// Repeat off: the list has played to its end, and stops as after Stop.
void Frm_Main::PlaylistPlayed() { Cmd_Stop_Click(); }

// The output went away: stop as the Stop button does; the window stays usable.
void Frm_Main::DeviceLost() { StopForLostDevice(deviceNames_.value(player.DeviceIndex)); }

void Frm_Main::StopForLostDevice(const QString& deviceName) {
  Cmd_Stop_Click();
  ShowFailure("DeviceLost", QString(), DeviceGone(deviceName));
}

// The reason stays in the info line, scrolling, until the next Play, after
// the name of the entry that failed (subject) when there is one; the line is
// short, so its tooltip holds the whole text. On stderr with the entry as given.
void Frm_Main::ShowFailure(const char* function, const QString& subject, const QString& reason) {
  const QString line = subject.isEmpty() ? reason : subject + QStringLiteral(": ") + reason;
  std::fprintf(stderr, "Frm_Main::%s: %s\n", function, qPrintable(line));
  const QString told = subject.isEmpty() ? reason : EntryFailure(subject, reason);
  songTitle_.clear();
  if (player.Status() == Mdl_Midi::PlayStatus::Stopped) SetCaption(QStringLiteral("Tavik"));
  player.ScrollText = QStringLiteral("     ") + told;
  SetCopyrightCaption(player.ScrollText.left(18));
  Lbl_Copyright->setToolTip(told);
  SetMarqueeEnabled(true);
  SetTrayTip(FailureTip(told));
  if (TheTray.TrayIcon(nullptr, WM_MOUSEMOVE, nullptr, QString())) {
    Shell::Host().ShowMessage(QStringLiteral("Tavik"), told);
  }
}
void Frm_Main::SetNowTempoCaption(const QString& text) {
  Lbl_NowTempo->setText(text);
  PlayerChanged();
}
int Frm_Main::TempoValue() const { return HSl_Tempo->value(); }

void Frm_Main::SetMarqueeEnabled(bool on) {
  PlayerChanged();  // the engine turns it with every start, stop, pause and resume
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
  if (e->type() == Shell::TrayMessageEvent::EventType()) {
    const auto* m = static_cast<Shell::TrayMessageEvent*>(e);
    if (m->message == WM_MOUSEMOVE) Form_MouseMove(0, 0, static_cast<int>(m->action), 0);
    return true;
  }
  return QWidget::event(e);
}

bool Frm_Main::eventFilter(QObject* watched, QEvent* e) {
  if (watched == HSl_Tempo && TempoBarEvent(*e)) return true;
  return QWidget::eventFilter(watched, e);
}

// A scroll bar moves towards its start on wheel up and on its Up key; on the
// tempo bar up is faster. Part turns of a smooth wheel add up to steps.
bool Frm_Main::TempoBarEvent(QEvent& e) {
  int steps = 0;
  if (e.type() == QEvent::Wheel) {
    const int turned = static_cast<QWheelEvent&>(e).angleDelta().y();
    if (turned == 0) return false;  // sideways: the bar's own way
    tempoWheel_ += turned;
    steps = tempoWheel_ / QWheelEvent::DefaultDeltasPerStep;
    tempoWheel_ %= QWheelEvent::DefaultDeltasPerStep;
  } else if (e.type() == QEvent::KeyPress) {
    const auto& key = static_cast<QKeyEvent&>(e);
    if (key.modifiers() != Qt::NoModifier && key.modifiers() != Qt::KeypadModifier) return false;
    if (key.key() == Qt::Key_Up) steps = 1;
    else if (key.key() == Qt::Key_Down) steps = -1;
    else return false;
  } else {
    return false;
  }
  HSl_Tempo->setValue(HSl_Tempo->value() + steps * HSl_Tempo->singleStep());
  return true;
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
  if (starting_) {
    closeAsked_ = true;
    e->ignore();
    return;
  }
  Form_QueryUnload();
  e->accept();
}

// The media controls show the new song as soon as it starts loading: a read
// from a pipe may take long, and the last song is gone by then.
void Frm_Main::SongLoading(const QString& path) {
  midi::Synth::UseSongSoundfont(QFile::encodeName(Mdl_File::SongSoundfont(path)).toStdString());
  KeepRecent(path);
  track_ = LoadingTrack(++tracksLoaded_, path);
  loading_ = path;
  PlayerChanged();
}

// The song as the media controls show it once loaded, from the facts the
// engine read at its load; the same song as while it loaded.
void Frm_Main::PlayResult(const QString& path, Mdl_Midi::PlayCode code) {
  PlayerChanged();
  const int number = path == loading_ ? track_.number : ++tracksLoaded_;
  loading_.clear();
  track_ = {};
  songTitle_.clear();
  if (Mdl_Midi::Plays(code)) {
    const Mdl_Midi::SongFacts& song = player.Song();
    songTitle_ = song.title;
    track_ = LoadingTrack(number, path);
    track_.title = songTitle_;
    track_.lengthMicros = std::max<int64_t>(song.lengthMicros, 0);
    track_.lyrics = Mdl_Midi::LyricsLines(song.lyricLines);
  }
  if (code == Mdl_Midi::kPlayed) {
    // Which entry failed, and why, can still be read while the playlist goes on.
    if (!player.GoesOnAfterFailure()) Lbl_Copyright->setToolTip(QString());
    SetTrayTip(PlayingTip(songTitle_, TempoValue()));
  } else if (!NamesNoFile(path)) {
    ShowFailure("PlayResult", path, PlayFailure(code, midi::LastOpenError()));
  }
}

// The title and the lyrics where the window and the desktop show them, as
// the song's texts now read.
void Frm_Main::SongTextsReread() {
  if (player.Song().path.isEmpty()) return;
  songTitle_ = player.Song().title;
  track_.title = songTitle_;
  track_.lyrics = Mdl_Midi::LyricsLines(player.Song().lyricLines);
  SetTrayTip(PlayingTip(songTitle_, TempoValue()));
  lyrics_->Follow();
  PlayerChanged();
}

// Files only: not the program's own songs, nor what is no longer there.
void Frm_Main::KeepRecent(const QString& path) {
  if (Mdl_File::IsResourceEntry(path) || !QFileInfo(path).isFile()) return;
  const QStringList kept = RecentFiles::WithFile(recentFiles_, QFileInfo(path).absoluteFilePath());
  if (kept == recentFiles_) return;
  recentFiles_ = kept;
  Settings::WriteRecentFiles(recentFiles_);
}

MediaControl::Status Frm_Main::PlaybackStatus() const { return player.Status(); }

int Frm_Main::EntryCount() const { return static_cast<int>(player.FileList.size()); }
int Frm_Main::TempoPercent() const { return HSl_Tempo->value(); }
// Only the built-in synthesizer has a level of ours; the other devices play at their own.
bool Frm_Main::PlaysThroughSynth() const {
  const QString device = SelectedDeviceText();
  return device == QLatin1String(midi::kSynthName) || device == QLatin1String(midi::kMapperName);
}

double Frm_Main::Volume() const { return PlaysThroughSynth() ? midi::SynthVolume() : 1.0; }
MediaControl::Track Frm_Main::CurrentTrack() const { return track_; }
// Through the slider, so that it moves and its handler applies the tempo as for the user.
void Frm_Main::SetTempoPercent(int percent) { HSl_Tempo->setValue(percent); }
void Frm_Main::SetVolume(double volume) {
  if (PlaysThroughSynth()) midi::SetSynthVolume(volume);
}
Mdl_Midi::RepeatMode Frm_Main::Repeat() const { return player.Repeat(); }
bool Frm_Main::Shuffle() const { return player.Shuffled(); }
void Frm_Main::SetRepeat(Mdl_Midi::RepeatMode mode) { repeat_->SetRepeat(mode); }
void Frm_Main::SetShuffle(bool on) { repeat_->SetShuffle(on); }
void Frm_Main::Play() { Cmd_Play_Click(); }
void Frm_Main::Pause() { player.PausePlay(); }
void Frm_Main::Resume() { player.ResumePlay(); }
void Frm_Main::Stop() { Cmd_Stop_Click(); }
void Frm_Main::Next() { player.StepEntry(1); }
void Frm_Main::Previous() { player.StepEntry(-1); }

qint64 Frm_Main::PositionMicros() const { return std::llround(player.Position() * 1e6); }

void Frm_Main::SeekTo(qint64 micros) {
  if (player.Status() == Status::Stopped) return;
  player.SeekTo(static_cast<double>(micros) / 1e6);
  ShowPlace();  // also while paused, when no timer moves the line
}

// Back or on in the song, from where it sounds; back before its start is its start.
void Frm_Main::SeekBy(qint64 micros) { SeekWithin(PositionMicros() + micros); }

// The window's own seeks, which the media controls hear of as jumps.
void Frm_Main::SeekWithin(qint64 micros) {
  if (player.Status() == Status::Stopped) return;
  SeekTo(std::max<qint64>(micros, 0));
  mpris_.Seeked();
}

void Frm_Main::Open(const QStringList& files) {
  if (files.isEmpty()) return;  // nothing to play: the playlist stays
  player.FileList = files;
  player.FileIndex = 0;
  player.PlayMidi(player.FileList.at(0));
}

// Out of the tray or the task bar, to the front.
void Frm_Main::Raise() {
  if (isHidden() && TheTray.TrayIcon(nullptr, WM_MOUSEMOVE, nullptr, QString())) {
    M_S_Task_Click();
  } else if (isMinimized()) {
    showNormal();
  }
  raise();
  activateWindow();
}

void Frm_Main::Quit() { M_S_End_Click(); }
