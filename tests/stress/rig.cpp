/*
 * Plays songs through the engine into two event logs, with the test's own thread running the
 * queued calls that move playback on. The constructor installs the device table, clock mode, queue
 * and view that the engine then works with. PlayList starts a song, RunToIdle or RunFor drives it
 * by taking calls off the queue, and Hanging reads the logs afterwards.
 */
#include "rig.h"

#include <QFile>

#include "engine/shared_state.h"

namespace stress {

namespace {

midi::DeviceEntry LogEntry(const char* name, const std::shared_ptr<midi::EventLog>& log) {
  return {name, [log] { return std::make_unique<midi::EventLogDevice>(log); }};
}

}  // namespace

Rig::Rig(midi::ClockMode clock) {
  // The logs must exist before the table is built: each entry's lambda copies the pointer it is
  // given.
  for (auto& log : logs) log = std::make_shared<midi::EventLog>();
  midi::SetDeviceTable({"Log Mapper", {LogEntry("Log A", logs[0]), LogEntry("Log B", logs[1])}, 0});
  midi::SetClockMode(clock);
  midi::SetNotifyQueue(&queue);
  Mdl_Midi::SetView(&view);
  DeviceIndex = 0;
  FileIndex = 0;
  NextPending = false;
  ScrollText.clear();
}

Rig::~Rig() {
  // Comes first, while the view and queue are still installed for the calls it drains.
  Stop();
  Mdl_Midi::SetView(nullptr);
  midi::SetNotifyQueue(nullptr);
  midi::SetDeviceTable(midi::DefaultDeviceTable());
  FileList.clear();
  NextPending = false;
}

QString Rig::Write(const songs::Bytes& song, const QString& name) {
  const QString path = dir.filePath(name);
  QFile file(path);
  if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
    file.write(reinterpret_cast<const char*>(song.data()), qint64(song.size()));
  return path;
}

int32_t Rig::PlayList(const QStringList& paths, int index) {
  FileList = paths;
  FileIndex = index;
  return Mdl_Midi::PlayMidi(FileList.at(index));
}

bool Rig::RunToIdle(std::chrono::milliseconds quiet, int limit) {
  // Cleared here so that an idle report from an earlier song cannot end this wait.
  view.idle = false;
  for (int i = 0; i < limit && !view.idle; ++i) {
    if (!queue.RunOne(quiet)) return false;
  }
  return view.idle;
}

int Rig::RunFor(std::chrono::microseconds span) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + span;
  int calls = 0;
  for (Clock::time_point now; (now = Clock::now()) < end;) {
    // The cast drops fractions: 1500 µs left gives a wait of 1 ms, and less than 1 ms gives zero.
    if (queue.RunOne(std::chrono::duration_cast<std::chrono::milliseconds>(end - now))) ++calls;
  }
  return calls;
}

void Rig::Stop() {
  Mdl_Midi::StopPlay();
  queue.Drain();
}

std::string Rig::Hanging() const {
  for (int i = 0; i < 2; ++i) {
    const std::string what = harness::HangingNote(logs[i]->messages());
    if (!what.empty()) return "device " + std::to_string(i) + ": " + what;
  }
  return {};
}

size_t Rig::Messages() const { return logs[0]->messages().size() + logs[1]->messages().size(); }

}  // namespace stress
