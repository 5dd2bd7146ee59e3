// Threads: the window's thread only.
#include "window/desktop/mpris.h"

#include <QDBusAbstractAdaptor>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QMetaProperty>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>

#include "window/desktop/dbus_properties.h"

namespace {

// The slider's bounds in whole percent, the counterparts of Mpris::kMinimumRate (0.1) and
// kMaximumRate (2.0) and of the range Frm_Main gives its tempo bar; a change to one must be made
// in the others.
constexpr int kMinimumTempo = 10;
constexpr int kMaximumTempo = 200;
constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

QString StatusName(MediaControl::Status status) {
  switch (status) {
    case MediaControl::Status::Playing: return QStringLiteral("Playing");
    case MediaControl::Status::Paused: return QStringLiteral("Paused");
    case MediaControl::Status::Stopped: break;
  }
  return QStringLiteral("Stopped");
}

// The player's repeat modes by their names on the bus, in the modes' order.
const QString kLoopNames[] = {QStringLiteral("None"), QStringLiteral("Track"),
                              QStringLiteral("Playlist")};

// SetPosition compares a client's path with this one, so a new number makes requests meant for an
// earlier song miss. A negative number stands for no song.
QDBusObjectPath TrackId(const MediaControl::Track& track) {
  if (track.number < 0) return QDBusObjectPath("/org/mpris/MediaPlayer2/TrackList/NoTrack");
  return QDBusObjectPath(QStringLiteral("/org/velmar/Tavik/track/%1").arg(track.number));
}

QVariantMap Metadata(const MediaControl::Track& track) {
  QVariantMap map;
  map.insert(QStringLiteral("mpris:trackid"), QVariant::fromValue(TrackId(track)));
  // Without a song the map holds the track id alone.
  if (track.number < 0) return map;
  map.insert(QStringLiteral("mpris:length"), QVariant::fromValue<qlonglong>(track.lengthMicros));
  map.insert(QStringLiteral("xesam:title"), track.title);
  if (!track.lyrics.isEmpty()) map.insert(QStringLiteral("xesam:asText"), track.lyrics);
  if (!track.path.isEmpty()) {
    map.insert(QStringLiteral("xesam:url"),
               QUrl::fromLocalFile(track.path).toString(QUrl::FullyEncoded));
  }
  return map;
}

void Print(const char* where, const QString& what, const QDBusError& error) {
  std::fprintf(stderr, "Mpris::Register: %s %s: %s\n", where, qPrintable(what),
               qPrintable(error.message()));
}

}  // namespace

// org.mpris.MediaPlayer2: who we are and what the desktop may ask of the window.
class MprisRoot final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
  Q_PROPERTY(bool CanQuit READ Yes)
  Q_PROPERTY(bool CanRaise READ Yes)
  Q_PROPERTY(bool HasTrackList READ No)
  Q_PROPERTY(QString Identity READ Identity)
  Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
  Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
  Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)

 public:
  explicit MprisRoot(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

  bool Yes() const { return true; }
  bool No() const { return false; }
  QString Identity() const { return QStringLiteral("Tavik"); }
  QString DesktopEntry() const { return QStringLiteral(TAVIK_APP_ID); }
  QStringList SupportedUriSchemes() const { return {QStringLiteral("file")}; }
  QStringList SupportedMimeTypes() const {
    return {QStringLiteral("audio/midi"), QStringLiteral("audio/x-midi")};
  }

 public slots:
  void Raise() { owner_->Control().Raise(); }
  // After the reply: the shut-down may end the program before this returns.
  void Quit() {
    // The owner is also the context object, so a queued call is dropped if the owner is destroyed
    // before the event loop reaches it.
    QMetaObject::invokeMethod(owner_, [owner = owner_] { owner->Control().Quit(); },
                              Qt::QueuedConnection);
  }

 private:
  Mpris* owner_;  // borrowed: the parent
};

// org.mpris.MediaPlayer2.Player: the song, its state and its transport.
class MprisPlayer final : public QDBusAbstractAdaptor {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
  Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
  Q_PROPERTY(QString LoopStatus READ LoopStatus WRITE SetLoopStatus)
  Q_PROPERTY(double Rate READ Rate WRITE SetRate)
  Q_PROPERTY(bool Shuffle READ Shuffle WRITE SetShuffle)
  Q_PROPERTY(QVariantMap Metadata READ Metadata)
  Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
  Q_PROPERTY(qlonglong Position READ Position)
  Q_PROPERTY(double MinimumRate READ MinimumRate)
  Q_PROPERTY(double MaximumRate READ MaximumRate)
  Q_PROPERTY(bool CanGoNext READ CanSkip)
  Q_PROPERTY(bool CanGoPrevious READ CanSkip)
  Q_PROPERTY(bool CanPlay READ HasEntries)
  Q_PROPERTY(bool CanPause READ HasEntries)
  Q_PROPERTY(bool CanSeek READ Yes)
  Q_PROPERTY(bool CanControl READ Yes)

 public:
  explicit MprisPlayer(Mpris* owner) : QDBusAbstractAdaptor(owner), owner_(owner) {}

  QString PlaybackStatus() const { return StatusName(control().PlaybackStatus()); }
  // The mode's value is the index, so kLoopNames must keep the enum's order and length;
  // SetLoopStatus casts back the same way.
  QString LoopStatus() const { return kLoopNames[static_cast<int>(control().Repeat())]; }
  bool Shuffle() const { return control().Shuffle(); }
  double Rate() const { return control().TempoPercent() / 100.0; }
  // The leading colons reach the free function, which this member's name hides.
  QVariantMap Metadata() const { return ::Metadata(control().CurrentTrack()); }
  double Volume() const { return control().Volume(); }
  qlonglong Position() const { return control().PositionMicros(); }
  double MinimumRate() const { return Mpris::kMinimumRate; }
  double MaximumRate() const { return Mpris::kMaximumRate; }
  bool CanSkip() const { return control().EntryCount() > 1; }
  bool HasEntries() const { return control().EntryCount() > 0; }
  bool Yes() const { return true; }

  // A rate of 0 means pause; any other moves the tempo slider to the nearest
  // whole percent within its bounds.
  void SetRate(double rate) {
    // NaN would pass through the clamp, as its comparisons are all false, and has no whole number
    // to round to.
    if (std::isnan(rate)) return;
    if (rate == 0.0) {
      Pause();
      return;
    }
    // Clamped before rounding, so that even an infinite rate fits an int: 5.0 becomes 2.0 and then
    // 200, and -1 becomes 0.1 and then 10. Rounding matters too: 0.29 * 100 falls just short of
    // 29, and a plain cast would give 28.
    const auto percent = static_cast<int>(std::lround(
        std::clamp(rate, Mpris::kMinimumRate, Mpris::kMaximumRate) * 100.0));
    control().SetTempoPercent(std::clamp(percent, kMinimumTempo, kMaximumTempo));
    owner_->Update();
  }
  void SetVolume(double volume) {
    if (std::isnan(volume)) return;
    // A negative volume means silence; no upper limit is set here.
    control().SetVolume(std::max(volume, 0.0));
    owner_->Update();
  }
  void SetLoopStatus(const QString& name) {
    // The match is exact, case included, and its index is the mode: Playlist is found at 2.
    const auto* named = std::find(std::begin(kLoopNames), std::end(kLoopNames), name);
    if (named == std::end(kLoopNames)) {
      owner_->Refuse(QStringLiteral("LoopStatus is None, Track or Playlist, not %1").arg(name));
      return;
    }
    control().SetRepeat(static_cast<Mdl_Midi::RepeatMode>(named - std::begin(kLoopNames)));
    owner_->Update();
  }
  void SetShuffle(bool on) {
    control().SetShuffle(on);
    owner_->Update();
  }

  // Each property but Position, read as a client would.
  QVariantMap Properties() const {
    QVariantMap map;
    const QMetaObject* meta = metaObject();
    // Starting at the offset leaves out what QObject declares itself, objectName.
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
      const QMetaProperty property = meta->property(i);
      // The position moves all the time while a song plays, so with it nearly every Update would
      // have something to send.
      if (qstrcmp(property.name(), "Position") != 0)
        map.insert(QString::fromLatin1(property.name()), property.read(this));
    }
    return map;
  }

 public slots:
  void Next() {
    if (CanSkip()) control().Next();
    owner_->Update();
  }
  void Previous() {
    if (CanSkip()) control().Previous();
    owner_->Update();
  }
  void Pause() {
    // A song that is paused or stopped stays as it is.
    if (control().PlaybackStatus() == MediaControl::Status::Playing) control().Pause();
    owner_->Update();
  }
  void PlayPause() {
    if (HasEntries()) ::PlayPause(control());
    owner_->Update();
  }
  void Stop() {
    if (control().PlaybackStatus() != MediaControl::Status::Stopped) control().Stop();
    owner_->Update();
  }
  void Play() {
    // The call below is the one PlayPause makes, so a song already playing has to be kept away
    // from it.
    if (HasEntries() && control().PlaybackStatus() != MediaControl::Status::Playing)
      ::PlayPause(control());
    owner_->Update();
  }
  // By offset from where the song is: before its start is its start.
  void Seek(qlonglong offset) {
    if (control().PlaybackStatus() == MediaControl::Status::Stopped) return;
    const qlonglong now = control().PositionMicros();
    // With now at 0 or more neither sum can overflow. At 5000000, an offset of -8000000 gives
    // -3000000 and so 0, while LLONG_MAX is first cut to LLONG_MAX - 5000000 and the sum ends at
    // LLONG_MAX.
    const qlonglong target = offset < 0 ? std::max<qlonglong>(now + offset, 0)
                                        : now + std::min(offset, LLONG_MAX - now);
    control().SeekTo(target);
    // After SeekTo, because Seeked reads the position back from the control.
    owner_->Seeked();
  }
  // To a place in the song track names; one of another song, or outside
  // this one, is passed over, as the interface says.
  void SetPosition(const QDBusObjectPath& track, qlonglong position) {
    const MediaControl::Track current = control().CurrentTrack();
    // Both ends count as inside: in a song of 10000000 microseconds that position is taken and
    // 10000001 is not.
    if (control().PlaybackStatus() == MediaControl::Status::Stopped ||
        track.path() != TrackId(current).path() || position < 0 ||
        position > current.lengthMicros) {
      return;
    }
    control().SeekTo(position);
    owner_->Seeked();
  }
  void OpenUri(const QString& uri) {
    const QUrl url(uri);
    if (!url.isLocalFile()) {
      owner_->Refuse(QStringLiteral("Tavik opens file: URIs only, not %1").arg(uri));
      return;
    }
    // No file's path holds a NUL: cut there, it would name another file.
    const QString path = url.toLocalFile();
    if (path.contains(QChar(0))) {
      owner_->Refuse(QStringLiteral("%1 names no file: its path holds a NUL").arg(uri));
      return;
    }
    control().Open({path});
    owner_->Update();
  }

 signals:
  // Emitting it is enough: Qt relays the signals of an exported adaptor to the bus.
  void Seeked(qlonglong Position);

 private:
  MediaControl& control() const { return owner_->Control(); }

  Mpris* owner_;  // borrowed: the parent
};

// The adaptors need no deletion here: each is a child of this object, which is also how
// ExportAdaptors finds them. The empty connection is not connected, so Update does nothing until
// Register succeeds.
Mpris::Mpris(MediaControl& control, QObject* parent)
    : QObject(parent), control_(control), player_(new MprisPlayer(this)), bus_(QString()) {
  new MprisRoot(this);
  new DBusProperties(this, *this);
}

// The object goes up before the name, so a client that sees the name finds the object behind it.
bool Mpris::Register(QDBusConnection bus) {
  if (!bus.registerObject(QString::fromLatin1(kPath), this, QDBusConnection::ExportAdaptors)) {
    Print("cannot put", QString::fromLatin1(kPath), bus.lastError());
    return false;
  }
  if (!bus.registerService(QString::fromLatin1(kService))) {
    Print("cannot take the name", QString::fromLatin1(kService), bus.lastError());
    // Taken back, so that a failed call leaves nothing on the bus and bus_ stays unconnected.
    bus.unregisterObject(QString::fromLatin1(kPath));
    return false;
  }
  bus_ = bus;
  // From here on only differences from these values are sent.
  told_ = player_->Properties();
  return true;
}

// Cheap to call after anything that may have changed something: with no difference nothing is
// sent. A tempo going from 100 to 120 percent sends Rate 1.2 alone.
void Mpris::Update() {
  if (!bus_.isConnected()) return;
  const QVariantMap now = player_->Properties();
  QVariantMap changed;
  for (auto it = now.cbegin(); it != now.cend(); ++it) {
    if (told_.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
  }
  if (changed.isEmpty()) return;
  told_ = now;
  QDBusMessage signal = QDBusMessage::createSignal(
      QString::fromLatin1(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
      QStringLiteral("PropertiesChanged"));
  // The last argument lists properties named without their values; it is empty, as each changed
  // one travels with its value.
  signal << QString::fromLatin1(kPlayerInterface) << changed << QStringList();
  bus_.send(signal);
}

void Mpris::Seeked() { emit player_->Seeked(control_.PositionMicros()); }

// Only valid while a call from the bus is being handled. Qt gives that call's context to the
// registered object and not to its adaptors, which is why they refuse through here. The caller
// must still return by itself afterwards.
void Mpris::Refuse(const QString& message) {
  sendErrorReply(QDBusError::InvalidArgs, message);
}

#include "mpris.moc"
