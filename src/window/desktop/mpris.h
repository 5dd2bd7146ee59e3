// The desktop's media controls: MPRIS2 over D-Bus, the root and Player
// interfaces of org.mpris.MediaPlayer2.tavik at /org/mpris/MediaPlayer2,
// written against MediaControl, which the window implements.
//
// Threads: the window's thread only; Qt DBus delivers the calls there.
#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include "window/desktop/media_control.h"

class MprisPlayer;

class Mpris final : public QObject, protected QDBusContext {
  Q_OBJECT

 public:
  static constexpr const char* kService = "org.mpris.MediaPlayer2.tavik";
  static constexpr const char* kPath = "/org/mpris/MediaPlayer2";
  static constexpr double kMinimumRate = 0.1;
  static constexpr double kMaximumRate = 2.0;

  explicit Mpris(MediaControl& control, QObject* parent = nullptr);

  // Puts the object and the name on bus; false (with the reason on standard
  // error) when the bus refuses either.
  bool Register(QDBusConnection bus);

  // Sends PropertiesChanged for each Player property that differs from what
  // was last told (all but Position, which clients read when they need it).
  void Update();
  // Sends Seeked with the position now: the song jumped there.
  void Seeked();

  // For the interfaces' adaptors.
  MediaControl& Control() const { return control_; }
  // Replies to the call being handled with an InvalidArgs error.
  void Refuse(const QString& message);

 private:
  MediaControl& control_;  // borrowed: the window, which outlives this
  MprisPlayer* player_;    // owned through Qt's parent link
  QDBusConnection bus_;
  QVariantMap told_;
};
