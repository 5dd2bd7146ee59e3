// Our own songs, valid and broken, through the engine; and the result codes
// a device causes when it refuses to open, to prepare a header or to take a
// stream property.
#include <QFileInfo>

#include "engine/shared_state.h"
#include "engine_fixture.h"
#include "platform/midi/midi_stream.h"
#include "test_songs.h"

namespace enginetest {
namespace {

using Mdl_Midi::State;

bool Plays(int32_t code) { return code == 0 || code == 5 || code == 6; }

using FixtureSongs = EngineTest;

TEST_F(FixtureSongs, EachGivesItsCodeAndPlaysToItsEndWhenLoaded) {
  const std::vector<testsongs::FixtureEntry> songs = testsongs::Manifest();
  ASSERT_GT(songs.size(), 40u) << "no manifest in " << qPrintable(testsongs::FixtureDir());
  for (const testsongs::FixtureEntry& song : songs) {
    SCOPED_TRACE(qPrintable(song.file + QStringLiteral(": ") + song.what));
    const int32_t code = PlayList({testsongs::Fixture(song.file)});
    EXPECT_EQ(code, song.code);
    EXPECT_EQ(State().hStream != 0, Plays(code));
    if (Plays(code)) {
      EXPECT_TRUE(RunToIdle());
    }
    Mdl_Midi::StopPlay();
    queue.Drain();
    view = RecordingView{};
  }
}

TEST_F(FixtureSongs, AFileThatDoesNotOpenGives9) {
  for (const QString& path : {dir.filePath(QStringLiteral("absent.mid")), dir.path()}) {
    EXPECT_EQ(PlayList({path}), 9) << qPrintable(path);
    EXPECT_EQ(State().hStream, 0u);
  }
}

enum class Refusal { None, Open, Header, Tempo, Division, BothProperties };

// Plays into the test's log like the event-log device, but refuses one thing.
class RefusingDevice final : public midi::OutputDevice {
 public:
  RefusingDevice(std::shared_ptr<midi::EventLog> log, Refusal refusal)
      : log_(std::move(log)), refusal_(refusal) {}

  bool open(std::string& error) override {
    if (refusal_ != Refusal::Open) return true;
    error = "refuses to open, as the test asks";
    return false;
  }
  void send(midi::StreamNanos due, const uint8_t* bytes, size_t size) override {
    log_->record(due, due, bytes, size);
  }
  void close() override {}
  bool takesHeader() const override { return refusal_ != Refusal::Header; }
  bool takesProperty(uint32_t property, uint32_t) const override {
    const bool both = refusal_ == Refusal::BothProperties;
    if (property == midi::MIDIPROP_TEMPO) return !both && refusal_ != Refusal::Tempo;
    return !both && refusal_ != Refusal::Division;
  }

 private:
  const std::shared_ptr<midi::EventLog> log_;
  const Refusal refusal_;
};

TEST_F(FixtureSongs, ADeviceThatRefusesGivesItsCode) {
  struct Case {
    const char* what;
    Refusal refusal;
    int32_t code;
  };
  const Case cases[] = {
      {"takes everything", Refusal::None, 0},
      {"refuses to open", Refusal::Open, 1},
      {"refuses the header", Refusal::Header, 2},
      {"refuses the tempo: the song plays", Refusal::Tempo, 5},
      {"refuses the time division: the song plays", Refusal::Division, 6},
      {"refuses both properties: the division's code wins", Refusal::BothProperties, 6},
  };
  const QString song = testsongs::Fixture(QStringLiteral("valid/scale-format0.mid"));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    midi::DeviceTable table;
    table.mapperName = "Refusing Mapper";
    table.devices.push_back(
        {"Refusing", [l = log, r = c.refusal] { return std::make_unique<RefusingDevice>(l, r); }});
    midi::SetDeviceTable(std::move(table));
    log->clear();
    const int32_t code = PlayList({song});
    EXPECT_EQ(code, c.code);
    EXPECT_EQ(view.results.back().second, code);
    EXPECT_EQ(State().hStream != 0, Plays(code));
    if (Plays(code)) {
      EXPECT_TRUE(RunToIdle());
      EXPECT_EQ(log->messages().size(), 16u);  // the eight notes of the scale, each on and off
    } else {
      EXPECT_TRUE(log->messages().empty());
    }
    Mdl_Midi::StopPlay();
    queue.Drain();
    view = RecordingView{};
  }
}

}  // namespace
}  // namespace enginetest
