// The soundfont the user chooses for the built-in synthesizer: in the file
// dialog of the main menu's "Soundfont...", or dropped onto the window. It
// loads in the background while the song plays on, and is stored
// ([Synth] Soundfont) only once it has loaded.
//
// Threads: the window's thread only; the load runs on a thread of its own.
#pragma once

#include <QObject>
#include <QString>
#include <future>

class QTimer;
namespace FileDialogs {
class DialogLayer;
}

class SoundfontChoice final : public QObject {
  Q_OBJECT

 public:
  explicit SoundfontChoice(QObject* parent);
  // Waits for a load still running.
  ~SoundfontChoice() override;

  // The file dialog for .sf2 and .sf3 files; the file chosen is loaded.
  void Ask(FileDialogs::DialogLayer& dialogs);
  // Loads path; a choice made while one loads follows it.
  void Load(const QString& path);
  bool Loading() const { return loading_.valid(); }

  // What the info line's tooltip says of the soundfont the built-in
  // synthesizer plays with: "Soundfont: name.sf2"; "" while it has none.
  static QString InUseLine();

 signals:
  // path has loaded and is the synthesizer's from the next stream on.
  void Loaded(const QString& path);
  // path did not load, for reason: the one before plays on.
  void Failed(const QString& path, const QString& reason);

 private:
  void Start(const QString& path);
  void Check();

  std::future<std::string> loading_;
  QString path_;     // the one loading
  QString waiting_;  // chosen while path_ loads
  QTimer* poll_;     // owned through Qt's parent links
};
