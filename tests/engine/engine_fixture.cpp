#include "engine_fixture.h"

#include <QCoreApplication>
#include <QFile>
#include <cstring>

#include "engine/shared_state.h"

namespace enginetest {

Bytes Song(const Bytes& events) { return Smf(0, 96, {Track(events)}); }

std::vector<Event> DecodeBuffer() {
  const Mdl_Midi::PlayerState& s = Mdl_Midi::State();
  const auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, s.StreamBuf.data() + at, 4);
    return w;
  };
  std::vector<Event> events;
  size_t at = 0;
  while (at < s.StreamHdr.dwBytesRecorded) {
    Event e;
    e.offset = static_cast<int32_t>(at);
    e.delta = static_cast<int32_t>(word(at));
    e.word = word(at + 8);
    at += 12;
    if (e.word & 0x80000000u) {
      const size_t padded = ((e.word & 0xFFFFFFu) + 3) & ~size_t{3};
      e.params.assign(s.StreamBuf.begin() + static_cast<std::ptrdiff_t>(at),
                      s.StreamBuf.begin() + static_cast<std::ptrdiff_t>(at + padded));
      at += padded;
    }
    events.push_back(std::move(e));
  }
  return events;
}

void EngineTest::SetUp() {
  midi::SetDeviceTable(midi::EventLogTable(log));
  midi::SetClockMode(midi::ClockMode::Virtual);
  midi::SetNotifyQueue(&queue);
  Mdl_Midi::SetView(&view);
  ASSERT_TRUE(dir.isValid());
  DeviceIndex = 0;
  FileIndex = 0;
  NextPending = false;
  ScrollText.clear();
}

void EngineTest::TearDown() {
  Mdl_Midi::StopPlay();
  queue.Drain();
  Mdl_Midi::SetView(nullptr);
  midi::SetNotifyQueue(nullptr);
  FileList.clear();
}

QString EngineTest::Write(const Bytes& bytes, const QString& name) {
  const QString path = dir.filePath(name);
  QFile file(path);
  EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
  return path;
}

int32_t EngineTest::PlayList(const QStringList& paths, int index) {
  FileList = paths;
  FileIndex = index;
  return Mdl_Midi::PlayMidi(FileList.at(index));
}

bool EngineTest::NextBuffer() { return queue.RunOne(std::chrono::seconds(10)); }

bool EngineTest::RunToIdle(int maxNotifications) {
  for (int i = 0; i < maxNotifications && !view.idle; ++i) {
    if (!NextBuffer()) return false;
  }
  return view.idle;
}

std::vector<std::string> EngineTest::Sent() const {
  std::vector<std::string> lines;
  for (const midi::LoggedMessage& m : log->messages()) {
    std::string line;
    midi::AppendLogLine(line, m.time, m.bytes.data(), m.bytes.size());
    line.pop_back();  // the newline
    lines.push_back(line);
  }
  return lines;
}

}  // namespace enginetest

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
