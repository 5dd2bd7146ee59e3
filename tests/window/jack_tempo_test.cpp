// The window on a real JACK server, playing into a real JACK MIDI port: what
// reaches the port when the user moves the tempo bar.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <cstdint>
#include <vector>

#include "jack_fixture.h"
#include "smf_bytes.h"
#include "sound/devices/system_devices.h"
#include "sound/stream/event_log_device.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/notify_queue.h"
#include "window/frm_main.h"
#include "window/settings/settings_steps.h"

namespace {

constexpr int kBeats = 40;
constexpr int64_t kBeatMicros = 500000;  // the song's tempo, written on every beat

// A note on every beat of 480 ticks, each beat starting with a tempo event
// of 500000 us: the whole song fits in the first buffer.
QByteArray BeatSong() {
  smf::Bytes events;
  for (int beat = 0; beat < kBeats; ++beat) {
    // A beat's note lasts half of it: the next beat comes 240 ticks after its end.
    events = smf::Cat({events, beat == 0 ? smf::Bytes{0x00} : smf::Vlq(240),
                       {0xFF, 0x51, 0x03, 0x07, 0xA1, 0x20, 0x00, 0x90, 0x3C, 0x64}, smf::Vlq(240),
                       {0x80, 0x3C, 0x00}});
  }
  const smf::Bytes bytes = smf::Smf(0, 480, {smf::Track(events)});
  return QByteArray(reinterpret_cast<const char*>(bytes.data()),
                    static_cast<qsizetype>(bytes.size()));
}

// The JACK times of the note-ons the capture has received.
std::vector<int64_t> NoteOns(const devtest::MidiCapture& capture) {
  std::vector<int64_t> times;
  for (const devtest::CapturedMessage& m : capture.messages()) {
    if (m.bytes.size() == 3 && (m.bytes[0] & 0xF0) == 0x90 && m.bytes[2] > 0)
      times.push_back(static_cast<int64_t>(m.usecs));
  }
  return times;
}

bool WaitForNotes(const devtest::MidiCapture& capture, size_t count) {
  QElapsedTimer clock;
  clock.start();
  while (NoteOns(capture).size() < count && clock.elapsed() < 20000)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
  return NoteOns(capture).size() >= count;
}

// Every beat carries its tempo event, and the buffer handed over holds them
// all: a move to 200 % halves the time to the next notes, not a buffer later.
TEST(WindowOnJack, ATempoMoveHalvesTheTimeBetweenTheNextNotes) {
  if (!devtest::JackdInstalled()) GTEST_SKIP() << "jackd is not installed";
  QTemporaryDir config;
  qputenv("XDG_CONFIG_HOME", config.path().toLocal8Bit());
  devtest::JackServer server(256, 48000);
  ASSERT_TRUE(server.running());
  devtest::MidiCapture capture("ears");
  ASSERT_TRUE(capture.ok());
  const midi::DeviceTable table = midi::SystemDeviceTable({});
  midi::SetDeviceTable(table);
  // The capture's input comes just before the synthesizer, which is last.
  Settings::WriteSettings({}, {}, static_cast<int32_t>(table.devices.size()) - 1, {}, false);
  const QString song = config.filePath("beats.mid");
  QFile file(song);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly));
  file.write(BeatSong());
  file.close();

  Frm_Main window;
  ASSERT_TRUE(window.Form_Load({song}));
  ASSERT_TRUE(WaitForNotes(capture, 3));
  const int64_t moved = static_cast<int64_t>(jack_get_time());
  window.HSl_Tempo->setValue(200);
  const size_t before = NoteOns(capture).size();
  ASSERT_TRUE(WaitForNotes(capture, before + 3));
  window.Form_QueryUnload();

  const std::vector<int64_t> on = NoteOns(capture);
  constexpr int64_t kSlack = 20000;  // a period of 256 frames, the machine's load
  EXPECT_NEAR(on[1] - on[0], kBeatMicros, kSlack);
  // The first note after the move comes within what is left of a beat at
  // the new speed, and the ones after it half a beat apart.
  EXPECT_LE(on[before] - moved, kBeatMicros / 2 + kSlack);
  EXPECT_NEAR(on[before + 1] - on[before], kBeatMicros / 2, kSlack);
  EXPECT_NEAR(on[before + 2] - on[before + 1], kBeatMicros / 2, kSlack);
  midi::SetDeviceTable(midi::DefaultDeviceTable());
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  midi::UseQtEventLoop(&app);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
