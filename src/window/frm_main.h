// The player's window: its controls, menus and handlers, start-up and
// shut-down, and the tinted backdrop behind the controls.
//
// Threads: the window's thread only. The engine runs on this thread too, so
// its calls through PlayerView reach the widgets directly.
#pragma once

#include <QImage>
#include <QStringList>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/mdl_midi.h"
#include "platform/dialogs/file_dialogs.h"
#include "platform/screen/screen_capture.h"
#include "tray/mdl_window.h"
#include "window/backdrop.h"
#include "window/device_combo.h"
#include "window/info_line.h"
#include "window/lyrics_line.h"
#include "window/desktop/media_control.h"
#include "window/desktop/mpris.h"
#include "window/settings/settings_steps.h"

class QAction;
class QComboBox;
class QLabel;
class QMenu;
class QMimeData;
class QPushButton;
class QScrollBar;
class QTimer;
class RepeatMenu;
class SoundfontChoice;
class TransposeControl;
class WindowKeys;

constexpr uint32_t WM_MOUSEMOVE = 512;
constexpr int kClientWidth = 320;
constexpr int kClientHeight = 80;

// Font size in points for a control of base size n: n scaled by twips per
// pixel, in whole points.
int FontPoints(int n, double twipsPerPixel);

class Frm_Main final : public QWidget, public Mdl_Midi::PlayerView, public MediaControl {
  Q_OBJECT

 public:
  Frm_Main();
  ~Frm_Main() override;

  // The families of the window's texts, their stand-ins installed (once, by
  // the first call): a start-up may resolve them while the window is made.
  static QStringList Faces();

  // Start-up, with the program's FILE arguments. devicesRead, when given,
  // runs once the window has been painted, before the device list is filled:
  // it puts the ports into the device table. False when no MIDI
  // output device was found: the message has been shown, no song has started
  // and nothing was stored. A close before the device is chosen (a signal to
  // end while start-up draws the window) waits for the choice and ends
  // start-up there, with no song started.
  bool Form_Load(const QStringList& arguments, const std::function<void()>& devicesRead = {});
  // Shut-down; runs once and ends with Unloaded().
  void Form_QueryUnload();

  void Cmd_Play_Click();
  void Cmd_Stop_Click();
  void Cmd_File_Click();
  void Cmb_Dev_Click();
  void Cmb_Dev_Change();
  // The drop-down opens: the ports are read again first (see RefreshDevices).
  void Cmb_Dev_DropDown();
  void HSl_Tempo_Change();
  void M_S_Play_Click();
  void M_S_Pause_Click();
  void M_S_Stop_Click();
  void M_S_Previous_Click();
  void M_S_Next_Click();
  void M_S_Open_Click();
  void M_S_Task_Click();
  void M_S_End_Click();
  void M_T_Up_Click();
  void M_T_Down_Click();
  // button: 1 left, 2 right, 4 middle; shift: 1 Shift, 2 Ctrl, 4 Alt.
  void Form_MouseDown(int button, int shift, int x, int y);
  // While hidden, x carries the tray icon's mouse message.
  void Form_MouseMove(int button, int shift, int x, int y);
  void Form_OLEDragDrop(const QMimeData& drop);
  void Tmr_StrLoop_Timer();

  // PlayerView
  void SetCaption(const QString& text) override;
  void SetCopyrightCaption(const QString& text) override;
  void SetNowTempoCaption(const QString& text) override;
  int TempoValue() const override;
  void SetMarqueeEnabled(bool on) override;
  QString SelectedDeviceText() const override;
  void SongLoading(const QString& path) override;
  void PlayResult(const QString& path, Mdl_Midi::PlayCode code) override;
  void DeviceLost() override;
  void ShowReason(const QString& text) override;
  void PlaylistPlayed() override;

  // MediaControl: the desktop's media controls and the window's keys.
  Status PlaybackStatus() const override;
  int EntryCount() const override;
  int TempoPercent() const override;
  double Volume() const override;
  Track CurrentTrack() const override;
  qint64 PositionMicros() const override;
  Mdl_Midi::RepeatMode Repeat() const override;
  bool Shuffle() const override;
  void SetTempoPercent(int percent) override;
  void SetVolume(double volume) override;
  void SetRepeat(Mdl_Midi::RepeatMode mode) override;
  void SetShuffle(bool on) override;
  void Play() override;
  void Pause() override;
  void Resume() override;
  void Stop() override;
  void Next() override;
  void Previous() override;
  void SeekTo(qint64 micros) override;
  void Open(const QStringList& files) override;
  void Raise() override;
  void Quit() override;

  // The media controls over this window, for the program's start-up to put on the bus.
  Mpris& MediaControls() { return mpris_; }

  // Controls and menus; owned by the window through Qt's parent links.
  DeviceCombo* Cmb_Dev;
  QTimer* Tmr_StrLoop;
  QPushButton* Cmd_File;
  QScrollBar* HSl_Tempo;
  QPushButton* Cmd_Stop;
  QPushButton* Cmd_Play;
  QLabel* Lbl_Info;
  QLabel* Lbl_Dev;
  InfoLine* Lbl_Copyright;
  QLabel* Lbl_NowTempo;
  QLabel* Lbl_Tempo;
  QMenu* M_Sub;
  QAction* M_S_Play;
  QAction* M_S_Pause;  // checked while paused
  QAction* M_S_Stop;
  QAction* M_S_Previous;
  QAction* M_S_Next;
  QAction* M_S_LoopPoints;  // checked: songs play their own loop points
  QAction* M_S_Open;
  QMenu* M_S_Recent;  // "Recent Files", filled as the main menu opens
  QAction* M_S_Soundfont;
  QAction* M_S_Task;
  QAction* M_S_End;
  QMenu* M_Reset;  // None, GM, GS, XG
  QMenu* M_Transpose;  // +12 .. 0 .. -12
  QAction* M_S_Lyrics;  // checked: a song's lyrics show in the info line as it plays
  QMenu* M_Tempo;
  QAction* M_T_Up;
  QAction* M_T_Down;

  // The window's player, playing through the process's stream service.
  Mdl_Midi::Player player;
  Mdl_Window::Tray TheTray;  // the icon while the window is hidden in the tray

  Backdrop TheBackdrop;
  std::vector<uint8_t> BackPixels;  // the tinted copy of TheBackdrop's pixels
  QString LastFolder;               // ends in '/'
  QString LastPlayFile;

  // Builds the service's device table anew from the system's ports; called
  // before the list is read again. Without one the table stays as it is.
  void UseDeviceSource(std::function<void()> reread) { rereadDevices_ = std::move(reread); }

  // The dialogs the File command shows; borrowed. Qt's unless a test fakes them.
  void UseDialogs(FileDialogs::DialogLayer& layer) { dialogs_ = &layer; }

  // The window's persistent image, drawn behind the controls.
  const QImage& KeptImage() const { return kept_; }

 signals:
  // Shut-down is over: the program ends.
  void Unloaded();

 protected:
  bool event(QEvent* e) override;
  bool eventFilter(QObject* watched, QEvent* e) override;
  void paintEvent(QPaintEvent* e) override;
  void mousePressEvent(QMouseEvent* e) override;
  void dragEnterEvent(QDragEnterEvent* e) override;
  void dropEvent(QDropEvent* e) override;
  void closeEvent(QCloseEvent* e) override;

 private:
  // Left and Right: 5 s back or on.
  static constexpr qint64 kSeekStep = 5'000'000;
  // The keys that the main menu's items show too.
  static constexpr QKeyCombination kPauseKey{Qt::Key_Space};
  static constexpr QKeyCombination kPreviousKey{Qt::Key_PageUp};
  static constexpr QKeyCombination kNextKey{Qt::Key_PageDown};
  void SeekBy(qint64 micros);
  void SeekWithin(qint64 micros);
  void CreateControls();
  void CreateMenus();
  void CreatePlaybackMenus();
  void UsePlayback(const Settings::Playback& playback);
  QAction* AddStoredSwitch(const QString& text, const QString& keyPath, const QString& name,
                           bool fallback, std::function<void(bool)> apply);
  void ConnectHandlers();
  void LayOut();
  QRect CentredClientArea() const;
  bool FillDeviceList();
  int NamedEntry() const;
  void RefreshDevices();
  void NoDeviceFound();
  void ShowFailure(const char* function, const QString& subject, const QString& reason);
  void StopForLostDevice(const QString& deviceName);
  void SetTrayTip(const QString& tip);
  void TrayClickTimedOut();
  void PaintBackdrop();
  QImage CaptureUnderWindow();
  void ShowPopup(QMenu* menu);
  void BringForward();
  void ToggleTrayIcon();
  void RemoveTrayIcon();
  bool TempoBarEvent(QEvent& e);
  void UpdateMenuItems();
  void FocusPlay();
  void CreateKeys();
  void NameControls();
  // Media controls and tray tip catch up with the player once the current event is done.
  void PlayerChanged();
  void KeepRecent(const QString& path);
  void SongTextsReread();
  QString TrayTip() const;
  QString PlaceLine() const;
  // What both tips hold below their text: where the song is, the transposition.
  QString TipLines() const;
  // The progress line, the lyrics and the tray tip where the song is now.
  void ShowPlace();
  void ShowTrayTip();
  bool PlaysThroughSynth() const;
  QString InfoTipLines() const;
  void SoundfontLoaded();

  QImage kept_;
  // Asked for as the window begins, at its first place: the screen answers
  // while the window is made.
  std::optional<Screen::PendingCapture> firstCapture_;
  FileDialogs::DialogLayer* dialogs_;  // borrowed
  std::function<void()> rereadDevices_;
  QStringList deviceNames_;  // the list's full names by position, as the table holds them
  QString songTitle_;        // of the song playing; empty when none or after a failure
  QString trayTip_ = QStringLiteral("Tavik");
  QString shownTrayTip_;     // as last given to the tray
  QTimer* trayClick_;        // holds a left click's menu until no double click can follow
  bool unloaded_ = false;
  // Start-up has not chosen the device yet: a close waits for the choice,
  // which it stores.
  bool starting_ = false;
  bool closeAsked_ = false;
  Mpris mpris_{*this};
  WindowKeys* keys_ = nullptr;  // owned through Qt's parent links
  RepeatMenu* repeat_ = nullptr;  // owned through Qt's parent links
  SoundfontChoice* soundfont_;  // owned through Qt's parent links
  std::unique_ptr<TransposeControl> transpose_;  // its menu is M_Transpose
  LyricsLine* lyrics_ = nullptr;  // owned through Qt's parent links
  Track track_;                 // the song the player has loaded, or is loading
  QString loading_;             // the entry being loaded; "" once its result is in
  int tracksLoaded_ = 0;
  bool changePending_ = false;
  QStringList recentFiles_;  // newest first, as stored
  Settings::Playback playbackRead_;  // as the settings file gave it at start-up
  int tempoWheel_ = 0;  // a smooth wheel's turn short of a step
};
