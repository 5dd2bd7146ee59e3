// The media controls on a private bus, read and driven by gdbus as a
// desktop's media widget would, over a fake player.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <functional>

#include "private_bus.h"
#include "window/desktop/mpris.h"

namespace {

using Status = MediaControl::Status;
using Mdl_Midi::RepeatMode;

// The player behind the controls: setters store their value and log the call, so a test can check
// both what arrived and what a later read gives. Tests assign a fresh FakeControl over the
// fixture's object instead of making another, because the Mpris under test is bound to that one.
class FakeControl final : public MediaControl {
 public:
  Status status = Status::Stopped;
  // Two entries are the least with which next and previous are offered.
  int entries = 2;
  int tempo = 100;
  double volume = 1.0;
  qint64 position = 0;
  RepeatMode repeat = RepeatMode::All;
  bool shuffle = false;
  // The id 3 shows up in the track's object path, the blank in the file name tests the URL's
  // escaping, and the length is in microseconds: 83.5 s.
  Track track{3, QStringLiteral("Song Title"), QStringLiteral("/songs/a b.mid"), 83'500'000};
  QStringList calls;

  Status PlaybackStatus() const override { return status; }
  int EntryCount() const override { return entries; }
  int TempoPercent() const override { return tempo; }
  double Volume() const override { return volume; }
  Track CurrentTrack() const override { return track; }
  qint64 PositionMicros() const override { return position; }
  RepeatMode Repeat() const override { return repeat; }
  bool Shuffle() const override { return shuffle; }

  void SetTempoPercent(int percent) override {
    tempo = percent;
    calls << QStringLiteral("tempo %1").arg(percent);
  }
  void SetVolume(double v) override {
    volume = v;
    // arg() writes a double in its shortest form, so 0.5 logs as "volume 0.5" and 0.0 as "volume
    // 0".
    calls << QStringLiteral("volume %1").arg(v);
  }
  void SetRepeat(RepeatMode mode) override {
    repeat = mode;
    calls << QStringLiteral("repeat %1").arg(static_cast<int>(mode));
  }
  void SetShuffle(bool on) override {
    shuffle = on;
    calls << QStringLiteral("shuffle %1").arg(on);
  }
  void Play() override { act("play", Status::Playing); }
  void Pause() override { act("pause", Status::Paused); }
  void Resume() override { act("resume", Status::Playing); }
  void Stop() override { act("stop", Status::Stopped); }
  // Logged only: neither the status nor the track changes, unlike the calls that go through act().
  void Next() override { calls << QStringLiteral("next"); }
  void Previous() override { calls << QStringLiteral("previous"); }
  void SeekTo(qint64 micros) override {
    // Kept so that a position read after the seek is the new one.
    position = micros;
    calls << QStringLiteral("seek %1").arg(micros);
  }
  void Open(const QStringList& files) override {
    calls << QStringLiteral("open ") + files.join(QLatin1Char('|'));
  }
  void Raise() override { calls << QStringLiteral("raise"); }
  void Quit() override { calls << QStringLiteral("quit"); }

 private:
  // Moves the status as a real player would, so that what is published after the call agrees with
  // it.
  void act(const char* name, Status after) {
    calls << QString::fromLatin1(name);
    status = after;
  }
};

const QString kRoot = QStringLiteral("org.mpris.MediaPlayer2");
const QString kPlayer = QStringLiteral("org.mpris.MediaPlayer2.Player");

// Runs an Mpris over the fake on a bus of the test's own and talks to it through the gdbus
// program, so that what is checked is the text a separate process gets back. Get, Set and Call all
// end in Method. A failed assertion in SetUp keeps the test body from running.
class Mpris2 : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(bus.address().isEmpty()) << "dbus-daemon did not start";
    ASSERT_TRUE(mpris.Register(bus.connect(QStringLiteral("player"))));
  }

  // The reply is a tuple holding one variant, printed as "(<'Tavik'>,)" for a string; the tests
  // compare that text whole.
  QString Get(const QString& interface, const QString& property) {
    return Method(QStringLiteral("org.freedesktop.DBus.Properties.Get"), {interface, property});
  }
  // The value is written in gdbus's own notation with the angle brackets of a variant: "<0.5>" is
  // a double, "<1>" an int32, "<'None'>" a string. The interface is fixed to the player's.
  QString Set(const QString& property, const QString& value) {
    return Method(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                  {kPlayer, property, value});
  }
  QString Call(const QString& method, const QStringList& args = {}) {
    return Method(kPlayer + QLatin1Char('.') + method, args);
  }
  // Gives back what gdbus printed: "()" for a method without results, or text with the D-Bus
  // error's name when the call was refused. An argument that starts with a minus needs "--" ahead
  // of the arguments, or gdbus takes it for an option.
  QString Method(const QString& method, const QStringList& args) {
    QStringList command = {QStringLiteral("call"),        QStringLiteral("--dest"),
                           QString::fromLatin1(Mpris::kService), QStringLiteral("--object-path"),
                           QString::fromLatin1(Mpris::kPath),    QStringLiteral("--method"),
                           method};
    return bus.Gdbus(command + args);
  }
  // A double property as gdbus prints it: "(<1.5>,)".
  double GetDouble(const QString& property) {
    // Drops the two characters in front and the three behind: "(<1.5>,)" has 8, so 3 are taken
    // from the third on, "1.5". An error reply does not convert; it fails the check below with its
    // text and returns 0.
    const QString text = Get(kPlayer, property);
    bool ok = false;
    const double value = text.mid(2, text.size() - 5).toDouble(&ok);
    EXPECT_TRUE(ok) << text.toStdString();
    return value;
  }

  // The order matters at the end of a test: members go in reverse, so mpris is destroyed while the
  // fake and the bus still exist.
  PrivateBus bus;
  FakeControl fake;
  Mpris mpris{fake};
};

TEST_F(Mpris2, RootTellsWhoWeAreAndRaisesAndQuits) {
  const std::pair<const char*, const char*> cases[] = {
      {"Identity", "(<'Tavik'>,)"},
      {"DesktopEntry", "(<'org.velmar.Tavik'>,)"},
      {"SupportedUriSchemes", "(<['file']>,)"},
      {"SupportedMimeTypes", "(<['audio/midi', 'audio/x-midi']>,)"},
      {"CanQuit", "(<true>,)"},
      {"CanRaise", "(<true>,)"},
      {"HasTrackList", "(<false>,)"},
  };
  for (const auto& [property, expected] : cases)
    EXPECT_EQ(Get(kRoot, QString::fromLatin1(property)).toStdString(), expected) << property;

  // The call has reached the player by the time gdbus has its reply, so no turn of the event loop
  // is needed before the check.
  EXPECT_EQ(Method(kRoot + QStringLiteral(".Raise"), {}), QStringLiteral("()"));
  EXPECT_EQ(fake.calls, QStringList{QStringLiteral("raise")});
  EXPECT_EQ(Method(kRoot + QStringLiteral(".Quit"), {}), QStringLiteral("()"));
  QCoreApplication::processEvents();  // the shut-down comes after the reply
  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("raise"), QStringLiteral("quit")}));
}

TEST_F(Mpris2, PlayerPropertiesFollowThePlayer) {
  struct Case {
    const char* name;
    // Changes a fresh fake just before the property is read, so a row names only what differs from
    // the defaults.
    std::function<void(FakeControl&)> arrange;
    const char* property;
    const char* expected;
  };
  // The flags follow the entry count: one entry is enough to play and pause, next and previous
  // need two. Metadata leaves out what the song lacks: no file gives no url, no lyrics no asText,
  // and an empty Track leaves just the NoTrack id. The map is compared as one text, so its keys
  // must come in the order written here. The doubled backslash is the \n that gdbus prints for a
  // line break.
  const Case cases[] = {
      {"stopped", [](FakeControl& f) { f.status = Status::Stopped; }, "PlaybackStatus",
       "(<'Stopped'>,)"},
      {"playing", [](FakeControl& f) { f.status = Status::Playing; }, "PlaybackStatus",
       "(<'Playing'>,)"},
      {"paused", [](FakeControl& f) { f.status = Status::Paused; }, "PlaybackStatus",
       "(<'Paused'>,)"},
      {"repeat off", [](FakeControl& f) { f.repeat = RepeatMode::Off; }, "LoopStatus",
       "(<'None'>,)"},
      {"repeat one", [](FakeControl& f) { f.repeat = RepeatMode::One; }, "LoopStatus",
       "(<'Track'>,)"},
      {"repeat all", [](FakeControl& f) { f.repeat = RepeatMode::All; }, "LoopStatus",
       "(<'Playlist'>,)"},
      {"shuffled", [](FakeControl& f) { f.shuffle = true; }, "Shuffle", "(<true>,)"},
      {"one entry: no next", [](FakeControl& f) { f.entries = 1; }, "CanGoNext", "(<false>,)"},
      {"one entry: no previous", [](FakeControl& f) { f.entries = 1; }, "CanGoPrevious",
       "(<false>,)"},
      {"two entries: next", [](FakeControl& f) { f.entries = 2; }, "CanGoNext", "(<true>,)"},
      {"two entries: previous", [](FakeControl& f) { f.entries = 2; }, "CanGoPrevious",
       "(<true>,)"},
      {"no entries: no play", [](FakeControl& f) { f.entries = 0; }, "CanPlay", "(<false>,)"},
      {"no entries: no pause", [](FakeControl& f) { f.entries = 0; }, "CanPause", "(<false>,)"},
      {"an entry plays", [](FakeControl& f) { f.entries = 1; }, "CanPlay", "(<true>,)"},
      {"an entry pauses", [](FakeControl& f) { f.entries = 1; }, "CanPause", "(<true>,)"},
      {"seeks", [](FakeControl&) {}, "CanSeek", "(<true>,)"},
      {"the player's position", [](FakeControl& f) { f.position = 1234567; }, "Position",
       "(<int64 1234567>,)"},
      {"controlled", [](FakeControl&) {}, "CanControl", "(<true>,)"},
      {"in order", [](FakeControl&) {}, "Shuffle", "(<false>,)"},
      {"a file", [](FakeControl&) {}, "Metadata",
       "(<{'mpris:length': <int64 83500000>, "
       "'mpris:trackid': <objectpath '/org/velmar/Tavik/track/3'>, "
       "'xesam:title': <'Song Title'>, 'xesam:url': <'file:///songs/a%20b.mid'>}>,)"},
      {"a song of the program's own has no url",
       [](FakeControl& f) { f.track = {0, QStringLiteral("Built In"), {}, 1'000'000}; },
       "Metadata",
       "(<{'mpris:length': <int64 1000000>, "
       "'mpris:trackid': <objectpath '/org/velmar/Tavik/track/0'>, "
       "'xesam:title': <'Built In'>}>,)"},
      {"a song's lyrics, one line a line",
       [](FakeControl& f) { f.track = {0, QStringLiteral("Built In"), {}, 1'000'000, "Hello\nworld"}; },
       "Metadata",
       "(<{'mpris:length': <int64 1000000>, "
       "'mpris:trackid': <objectpath '/org/velmar/Tavik/track/0'>, "
       "'xesam:asText': <'Hello\\nworld'>, 'xesam:title': <'Built In'>}>,)"},
      {"no song", [](FakeControl& f) { f.track = {}; }, "Metadata",
       "(<{'mpris:trackid': <objectpath '/org/mpris/MediaPlayer2/TrackList/NoTrack'>}>,)"},
  };
  for (const Case& c : cases) {
    fake = FakeControl();
    c.arrange(fake);
    // No Update() comes first: a read must give the player's state at that moment, not the one
    // last signalled.
    EXPECT_EQ(Get(kPlayer, QString::fromLatin1(c.property)).toStdString(), c.expected) << c.name;
  }
  fake.tempo = 150;
  fake.volume = 0.25;
  // The rate is the tempo over 100, so 150 percent reads 1.5, and the limits 0.1 and 2.0 are 10
  // and 200 percent. These are compared as numbers because a value such as 0.1 has no exact double
  // and may be printed with more digits.
  EXPECT_DOUBLE_EQ(GetDouble(QStringLiteral("Rate")), 1.5);
  EXPECT_DOUBLE_EQ(GetDouble(QStringLiteral("Volume")), 0.25);
  EXPECT_DOUBLE_EQ(GetDouble(QStringLiteral("MinimumRate")), 0.1);
  EXPECT_DOUBLE_EQ(GetDouble(QStringLiteral("MaximumRate")), 2.0);
}

TEST_F(Mpris2, MethodsActOnThePlayerAsItStands) {
  struct Case {
    const char* name;
    Status status;
    int entries;
    const char* method;
    QStringList args;
    QStringList calls;
  };
  const QStringList none;
  // Seek adds to the position, which each row starts at 10,000,000: 5,000,000 more gives
  // 15,000,000, while 20,000,000 back would give -10,000,000 and becomes 0. SetPosition takes the
  // place itself, and only for the track now playing, number 3, from 0 to its length: 83,500,001
  // is one microsecond too far. So a Seek beyond the end is passed on and a SetPosition beyond it
  // is dropped.
  const Case cases[] = {
      {"Play while stopped starts the entry", Status::Stopped, 1, "Play", {}, {"play"}},
      {"Play while paused resumes", Status::Paused, 1, "Play", {}, {"resume"}},
      {"Play while playing does nothing", Status::Playing, 1, "Play", {}, none},
      {"Play with nothing to play", Status::Stopped, 0, "Play", {}, none},
      {"Pause while playing", Status::Playing, 1, "Pause", {}, {"pause"}},
      {"Pause while stopped does nothing", Status::Stopped, 1, "Pause", {}, none},
      {"Pause while paused does nothing", Status::Paused, 1, "Pause", {}, none},
      {"PlayPause while playing pauses", Status::Playing, 1, "PlayPause", {}, {"pause"}},
      {"PlayPause while paused resumes", Status::Paused, 1, "PlayPause", {}, {"resume"}},
      {"PlayPause while stopped plays", Status::Stopped, 1, "PlayPause", {}, {"play"}},
      {"PlayPause with nothing to play", Status::Stopped, 0, "PlayPause", {}, none},
      {"Stop while playing", Status::Playing, 1, "Stop", {}, {"stop"}},
      {"Stop while paused", Status::Paused, 1, "Stop", {}, {"stop"}},
      {"Stop while stopped does nothing", Status::Stopped, 1, "Stop", {}, none},
      {"Next in a playlist", Status::Playing, 3, "Next", {}, {"next"}},
      {"Next with one entry does nothing", Status::Playing, 1, "Next", {}, none},
      {"Previous in a playlist", Status::Paused, 2, "Previous", {}, {"previous"}},
      {"Previous with one entry does nothing", Status::Playing, 1, "Previous", {}, none},
      // The fake stands 10 s into its song of 83.5 s.
      {"Seek on", Status::Playing, 1, "Seek", {"5000000"}, {"seek 15000000"}},
      {"Seek back", Status::Paused, 1, "Seek", {"--", "-4000000"}, {"seek 6000000"}},
      {"Seek back before the start is the start", Status::Playing, 1, "Seek",
       {"--", "-20000000"}, {"seek 0"}},
      {"Seek past the end goes there: the end is the player's", Status::Playing, 1, "Seek",
       {"90000000"}, {"seek 100000000"}},
      {"Seek while stopped does nothing", Status::Stopped, 1, "Seek", {"5000000"}, none},
      {"SetPosition in the current song", Status::Playing, 1, "SetPosition",
       {"/org/velmar/Tavik/track/3", "5000000"}, {"seek 5000000"}},
      {"SetPosition in another song does nothing", Status::Playing, 1, "SetPosition",
       {"/org/velmar/Tavik/track/2", "5000000"}, none},
      {"SetPosition past the end does nothing", Status::Playing, 1, "SetPosition",
       {"/org/velmar/Tavik/track/3", "83500001"}, none},
      {"SetPosition before the start does nothing", Status::Playing, 1, "SetPosition",
       {"--", "/org/velmar/Tavik/track/3", "-1"}, none},
      {"SetPosition while stopped does nothing", Status::Stopped, 1, "SetPosition",
       {"/org/velmar/Tavik/track/3", "0"}, none},
      {"OpenUri opens a file", Status::Playing, 1, "OpenUri", {"file:///x/a%20b.mid"},
       {"open /x/a b.mid"}},
  };
  for (const Case& c : cases) {
    // Also empties the call log, so each row sees its own calls alone.
    fake = FakeControl();
    fake.status = c.status;
    fake.entries = c.entries;
    fake.position = 10'000'000;
    // A call that has nothing to do still answers with the empty reply, not an error, so the log
    // below is what tells the two apart.
    EXPECT_EQ(Call(QString::fromLatin1(c.method), c.args), QStringLiteral("()")) << c.name;
    EXPECT_EQ(fake.calls, c.calls) << c.name;
  }

  // Unlike the calls that do nothing, a URI that cannot be opened is answered with an error; why
  // is a piece of the message that must come with it.
  const struct {
    const char* uri;
    const char* why;
  } refusals[] = {
      {"http://x/a.mid", "file: URIs only"},
      {"file:///a.mid%00.txt", "holds a NUL"},  // cut at the NUL, it would play a.mid
  };
  for (const auto& r : refusals) {
    fake = FakeControl();
    const QString refused = Call(QStringLiteral("OpenUri"), {QString::fromLatin1(r.uri)});
    EXPECT_TRUE(refused.contains(QStringLiteral("InvalidArgs"))) << refused.toStdString();
    EXPECT_TRUE(refused.contains(QString::fromLatin1(r.why))) << refused.toStdString();
    EXPECT_TRUE(fake.calls.isEmpty()) << r.uri;
  }
}

TEST_F(Mpris2, RateAndVolumeWritesReachThePlayer) {
  struct Case {
    const char* value;
    QStringList calls;
    int tempo;
  };
  // The rate times 100 is the tempo: 0.754 gives 75.4 and so 75, 0.755 gives 75.5 and so 76. 3.0
  // would be 300 and is held to 200, -1.0 would be -100 and is held to 10. Zero alone is not held
  // to the minimum: it pauses and leaves the tempo at 100.
  const Case cases[] = {
      {"<0.5>", {"tempo 50"}, 50},
      {"<0.754>", {"tempo 75"}, 75},    // the nearest whole percent
      {"<0.755>", {"tempo 76"}, 76},
      {"<1.0>", {"tempo 100"}, 100},
      {"<3.0>", {"tempo 200"}, 200},    // clamped to the maximum
      {"<0.01>", {"tempo 10"}, 10},     // and to the minimum
      {"<-1.0>", {"tempo 10"}, 10},
      {"<0.0>", {"pause"}, 100},        // acts as Pause
  };
  for (const Case& c : cases) {
    fake = FakeControl();
    // Needed for the row with rate 0: it acts as Pause, which does nothing unless the player is
    // playing.
    fake.status = Status::Playing;
    EXPECT_EQ(Set(QStringLiteral("Rate"), QString::fromLatin1(c.value)), QStringLiteral("()"))
        << c.value;
    EXPECT_EQ(fake.calls, c.calls) << c.value;
    EXPECT_EQ(fake.tempo, c.tempo) << c.value;
  }

  fake = FakeControl();
  Set(QStringLiteral("Volume"), QStringLiteral("<0.5>"));
  Set(QStringLiteral("Volume"), QStringLiteral("<-2.0>"));
  // The fake was not reset between the two writes, so both are in the log in order; the negative
  // volume arrives as 0.
  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("volume 0.5"), QStringLiteral("volume 0")}));
}

TEST_F(Mpris2, LoopStatusAndShuffleWritesReachThePlayer) {
  // The number logged is the RepeatMode's value: None sets Off, Track sets One and Playlist sets
  // All, the same pairs that reading LoopStatus gives.
  const std::pair<const char*, const char*> writes[] = {
      {"<'None'>", "repeat 0"}, {"<'Track'>", "repeat 1"}, {"<'Playlist'>", "repeat 2"}};
  for (const auto& [value, call] : writes) {
    fake = FakeControl();
    EXPECT_EQ(Set(QStringLiteral("LoopStatus"), QString::fromLatin1(value)), QStringLiteral("()"));
    EXPECT_EQ(fake.calls, QStringList{QString::fromLatin1(call)}) << value;
  }
  fake = FakeControl();
  EXPECT_EQ(Set(QStringLiteral("Shuffle"), QStringLiteral("<true>")), QStringLiteral("()"));
  // Reads back what SetShuffle stored in the fake, so the write and the read are checked against
  // each other.
  EXPECT_EQ(Get(kPlayer, QStringLiteral("Shuffle")), QStringLiteral("(<true>,)"));
  EXPECT_EQ(Set(QStringLiteral("Shuffle"), QStringLiteral("<false>")), QStringLiteral("()"));
  EXPECT_EQ(fake.calls, (QStringList{QStringLiteral("shuffle 1"), QStringLiteral("shuffle 0")}));
}

// Each answered with its D-Bus error, the player untouched.
TEST_F(Mpris2, WritesThePlayerCannotTakeAreRefused) {
  struct Case {
    const char* property;
    const char* value;
    const char* error;
  };
  // Three kinds of refusal: a value of the wrong type or outside the known names, a property that
  // exists but cannot be written, and a name that is no property at all.
  const Case cases[] = {
      {"Rate", "<'fast'>", "InvalidArgs"},
      {"Rate", "<'0.5'>", "InvalidArgs"},  // no conversion of a string that reads as a number
      {"Rate", "<1>", "InvalidArgs"},      // an int32 for a double
      {"Volume", "<'loud'>", "InvalidArgs"},
      {"LoopStatus", "<'Bogus'>", "InvalidArgs"},
      {"LoopStatus", "<'none'>", "InvalidArgs"},  // the names are the interface's, case and all
      {"LoopStatus", "<true>", "InvalidArgs"},
      {"Shuffle", "<'true'>", "InvalidArgs"},
      {"Shuffle", "<1>", "InvalidArgs"},
      {"PlaybackStatus", "<'Playing'>", "PropertyReadOnly"},
      {"Loudness", "<1.0>", "UnknownProperty"},
  };
  for (const Case& c : cases) {
    fake = FakeControl();
    const QString reply = Set(QString::fromLatin1(c.property), QString::fromLatin1(c.value));
    // The full error name is looked for, prefix included, so the word turning up in a message's
    // text is not enough.
    EXPECT_TRUE(reply.contains(QStringLiteral("org.freedesktop.DBus.Error.") +
                               QString::fromLatin1(c.error)))
        << c.property << " " << c.value << ": " << reply.toStdString();
    EXPECT_TRUE(fake.calls.isEmpty()) << c.property << " " << c.value;
  }
  // Goes through Method because Set() always names the player's interface. Rate is a real property
  // there, so the refusal must come from the interface's name.
  const QString elsewhere = Method(QStringLiteral("org.freedesktop.DBus.Properties.Set"),
                                   {QStringLiteral("org.example.None"), QStringLiteral("Rate"),
                                    QStringLiteral("<0.5>")});
  EXPECT_TRUE(elsewhere.contains(QStringLiteral("UnknownInterface"))) << elsewhere.toStdString();
}

// Our own Properties interface answers as Qt's did: every property in
// GetAll, and the standard interface listed once in the introspection.
TEST_F(Mpris2, PropertiesInterfaceReadsAsTheStandardOne) {
  const QString all =
      Method(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), {kPlayer});
  // These are the untouched fake's defaults: stopped, repeating all, in order, 100 percent tempo
  // and position 0. Each is looked for by itself, so the other properties and their order do not
  // matter here.
  for (const char* name : {"'PlaybackStatus': <'Stopped'>", "'LoopStatus': <'Playlist'>",
                           "'Shuffle': <false>", "'Rate': <1.0>", "'Position': <int64 0>"})
    EXPECT_TRUE(all.contains(QString::fromLatin1(name))) << name << " in " << all.toStdString();
  EXPECT_TRUE(Method(QStringLiteral("org.freedesktop.DBus.Properties.GetAll"), {kRoot})
                  .contains(QStringLiteral("'Identity': <'Tavik'>")));

  const QString xml = bus.Gdbus({QStringLiteral("introspect"), QStringLiteral("--dest"),
                                 QString::fromLatin1(Mpris::kService),
                                 QStringLiteral("--object-path"),
                                 QString::fromLatin1(Mpris::kPath)});
  EXPECT_EQ(xml.count(QStringLiteral("interface org.freedesktop.DBus.Properties")), 1)
      << xml.toStdString();
  // A client learns from the introspection which properties it may write, so the access has to be
  // listed along with the type.
  EXPECT_TRUE(xml.contains(QStringLiteral("readwrite s LoopStatus"))) << xml.toStdString();
}

// gdbus monitor, running while the test changes the player.
class Monitor {
 public:
  explicit Monitor(const PrivateBus& bus) {
    // start() returns before gdbus is connected to the bus, and signals sent until then are lost
    // to it. Call Listen() before changing anything that is to be counted.
    process_.start(QStringLiteral("gdbus"),
                   {QStringLiteral("monitor"), QStringLiteral("--address"), bus.address(),
                    QStringLiteral("--dest"), QString::fromLatin1(Mpris::kService)});
  }
  ~Monitor() {
    // gdbus monitor runs until it is stopped, so end it and wait for it here, before the QProcess
    // member is destroyed.
    process_.kill();
    process_.waitForFinished();
  }

  // Changes the volume until the monitor reports it, so that its match is in
  // place, then puts it back; changes() counts from there.
  bool Listen(FakeControl& fake, Mpris& mpris) {
    bool heard = false;
    for (int i = 0; i < 100 && !heard; ++i) {
      // Alternates between two values, 0.5 first, because Update() signals only what has changed:
      // the same volume again would send nothing. With 100 tries of 100 ms each it gives up after
      // about 10 seconds.
      fake.volume = i % 2 ? 0.25 : 0.5;
      mpris.Update();
      heard = waitFor(QStringLiteral("'Volume': <%1>").arg(fake.volume), 100);
    }
    fake.volume = 1.0;
    mpris.Update();
    // Waiting for the restored volume keeps its signal in front of the mark set next; arriving
    // later, it would be counted as a change of the test's own.
    heard = heard && waitFor(QStringLiteral("'Volume': <1.0>"));
    from_ = seen_.size();
    return heard;
  }

  // Turns the event loop until text has come after the mark, or ms have passed.
  bool waitFor(const QString& text, int ms = 10000) {
    QElapsedTimer timer;
    timer.start();
    // The search starts at the mark, which only Listen() moves. A text found once is therefore
    // found again at once, so successive waits in a test need texts that differ.
    while (seen_.indexOf(text, from_) < 0 && timer.elapsed() < ms) {
      process_.waitForReadyRead(10);
      seen_ += QString::fromUtf8(process_.readAllStandardOutput());
      // The signals are sent from this same thread, so the loop has to turn between the short
      // waits for output.
      QCoreApplication::processEvents();
    }
    return seen_.indexOf(text, from_) >= 0;
  }
  // The PropertiesChanged lines since Listen, each cut to its changed map.
  QStringList changes() const {
    QStringList maps;
    for (const QString& line : seen_.mid(from_).split(QLatin1Char('\n'))) {
      const qsizetype at = line.indexOf(QStringLiteral("PropertiesChanged ("));
      // 19 is the length of "PropertiesChanged (", so a kept line starts at the interface's name,
      // followed by the changed map and the list of invalidated names. Lines of other signals, and
      // any rest of a line the mark has cut, lack that text and are dropped.
      if (at >= 0) maps << line.mid(at + 19);
    }
    return maps;
  }

 private:
  QProcess process_;
  // Everything gdbus has printed so far; from_ is the mark in it, where the signals that count
  // begin.
  QString seen_;
  qsizetype from_ = 0;
};

TEST_F(Mpris2, ASeekIsSignalledWithTheNewPosition) {
  Monitor monitor(bus);
  ASSERT_TRUE(monitor.Listen(fake, mpris));
  // A stopped player ignores both calls, so without this neither signal would come.
  fake.status = Status::Playing;
  fake.position = 2'000'000;
  Call(QStringLiteral("Seek"), {QStringLiteral("3000000")});
  // 2,000,000 and 3,000,000 more make 5,000,000: the signal carries the position reached, not the
  // distance asked for.
  EXPECT_TRUE(monitor.waitFor(QStringLiteral("Player.Seeked (int64 5000000,)")));
  Call(QStringLiteral("SetPosition"), {QStringLiteral("/org/velmar/Tavik/track/3"),
                                       QStringLiteral("1000000")});
  EXPECT_TRUE(monitor.waitFor(QStringLiteral("Player.Seeked (int64 1000000,)")));
}

TEST_F(Mpris2, EveryChangeButPositionIsSignalled) {
  Monitor monitor(bus);
  ASSERT_TRUE(monitor.Listen(fake, mpris));
  fake.tempo = 120;  // the slider moved
  mpris.Update();
  mpris.Update();    // nothing new: no signal
  // Two changes before one Update() go out as a single signal. Going from two entries to one turns
  // off next and previous together, while CanPlay stays true and so is not in the map.
  fake.status = Status::Playing;
  fake.entries = 1;
  mpris.Update();
  // These three come in over the bus, and the test calls no Update() after them: a write must send
  // its signal by itself.
  Set(QStringLiteral("Rate"), QStringLiteral("<0.5>"));
  Set(QStringLiteral("LoopStatus"), QStringLiteral("<'None'>"));
  Set(QStringLiteral("Shuffle"), QStringLiteral("<true>"));
  // Shuffle was written last and the signals arrive in the order sent, so once it is here the
  // earlier ones are too and the count below is complete.
  ASSERT_TRUE(monitor.waitFor(QStringLiteral("'Shuffle': <true>")));
  const QStringList changes = monitor.changes();
  // One for the tempo, one for the status and entries together, and three for the writes. A sixth
  // would mean that the repeated Update() had signalled with nothing changed.
  ASSERT_EQ(changes.size(), 5) << changes.join(QLatin1Char('\n')).toStdString();
  // The "@as []" at the end is the empty list of invalidated properties: each change carries its
  // new value, so a client need not ask for it.
  EXPECT_EQ(changes[0], QStringLiteral("'org.mpris.MediaPlayer2.Player', {'Rate': <1.2>}, @as [])"));
  EXPECT_EQ(changes[1],
            QStringLiteral("'org.mpris.MediaPlayer2.Player', {'CanGoNext': <false>, "
                           "'CanGoPrevious': <false>, 'PlaybackStatus': <'Playing'>}, @as [])"));
  EXPECT_EQ(changes[2], QStringLiteral("'org.mpris.MediaPlayer2.Player', {'Rate': <0.5>}, @as [])"));
  EXPECT_EQ(changes[3],
            QStringLiteral("'org.mpris.MediaPlayer2.Player', {'LoopStatus': <'None'>}, @as [])"));
  EXPECT_EQ(changes[4],
            QStringLiteral("'org.mpris.MediaPlayer2.Player', {'Shuffle': <true>}, @as [])"));
}

}  // namespace
