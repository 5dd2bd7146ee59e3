/*
 * Playback moves only when the caller runs a call from the queue: the constructor points the
 * stream service at the two logs, a clock and this queue, and NextBuffer, RunToIdle and RunFor
 * then take buffer-done calls off it one at a time. The devices write what they receive into the
 * logs, and Sent, Hanging and Messages read it back from there. Hanging tells something about the
 * end of playback only after Stop, since a song still playing has notes down.
 */
#include "engine_harness.h"

#include <QFile>
#include <array>
#include <cstdio>

namespace harness {

namespace {

// The factory holds a share of the log and makes each new device over that same log, so messages
// from successive opens gather in one place.
midi::DeviceEntry LogEntry(const char* name, const std::shared_ptr<midi::EventLog>& log,
                          bool resetsPerStream) {
  return {name, [log] { return std::make_unique<midi::EventLogDevice>(log); }, resetsPerStream};
}

}  // namespace

// Replays the messages and keeps the last state of each key and pedal, so one note-off ends a key
// however often it was struck. The note reported is the lowest channel and key, not the earliest
// in time.
std::string HangingNote(const std::vector<midi::LoggedMessage>& messages) {
  std::array<std::array<bool, 128>, 16> sounding{};
  std::array<bool, 16> pedal{};
  for (const midi::LoggedMessage& m : messages) {
    // Data bytes of 0x80 and up are skipped too, which keeps the key within the 128 entries of the
    // table.
    if (m.bytes.size() != 3 || ((m.bytes[1] | m.bytes[2]) & 0x80) != 0) continue;
    const int kind = m.bytes[0] & 0xF0;
    const int channel = m.bytes[0] & 0x0F;
    if (kind == 0x90 || kind == 0x80) {
      // A note-on of velocity 0 is a note-off: 90 3C 00 clears key 60 on the first channel.
      sounding[channel][m.bytes[1]] = kind == 0x90 && m.bytes[2] != 0;
    } else if (kind == 0xB0 && m.bytes[1] == 64) {
      // Controller 64 is the sustain pedal: a value of 63 is up, 64 is down.
      pedal[channel] = m.bytes[2] >= 64;
    }
  }
  char what[64];
  for (int channel = 0; channel < 16; ++channel) {
    for (int key = 0; key < 128; ++key) {
      if (!sounding[channel][key]) continue;
      std::snprintf(what, sizeof what, "channel %d key %d is left sounding", channel + 1, key);
      return what;
    }
    if (pedal[channel]) {
      std::snprintf(what, sizeof what, "channel %d is left with its pedal down", channel + 1);
      return what;
    }
  }
  return {};
}

}  // namespace harness

namespace harness {

EngineHarness::EngineHarness(midi::ClockMode clock) {
  midi::SetDeviceTable(
      {"Log Mapper", {LogEntry("Log A", logs[0], true), LogEntry("Log B", logs[1], false)}, 0});
  midi::SetClockMode(clock);
  midi::SetNotifyQueue(&queue);
}

EngineHarness::~EngineHarness() {
  // Playback ends while the queue is still registered; the pointer is cleared next because the
  // queue is a member and dies with the harness.
  Stop();
  midi::SetNotifyQueue(nullptr);
  midi::SetClockMode(midi::ClockMode::Real);
  midi::SetDeviceTable(midi::DefaultDeviceTable());
}

QString EngineHarness::Write(const std::vector<uint8_t>& song, const QString& name) {
  const QString path = dir.filePath(name);
  // Overwritten in place and then cut to length: a file system may write out
  // at once a file truncated to nothing, and removing and making it anew
  // costs about as much; either costs the fuzzer more than most songs.
  QFile file(path);
  if (!file.open(QIODevice::ReadWrite) ||
      file.write(reinterpret_cast<const char*>(song.data()), qint64(song.size())) !=
          qint64(song.size()) ||
      !file.resize(qint64(song.size()))) {
    // A failed write is only printed, and the caller gets the path all the same.
    std::fprintf(stderr, "EngineHarness::Write: %s: %s\n", qPrintable(path),
                 qPrintable(file.errorString()));
  }
  return path;
}

int32_t EngineHarness::PlayList(const QStringList& paths, int index) {
  player.FileList = paths;
  player.FileIndex = index;
  return player.PlayMidi(player.FileList.at(index));
}

bool EngineHarness::NextBuffer(std::chrono::milliseconds quiet) { return queue.RunOne(quiet); }

bool EngineHarness::RunToIdle(int limit, std::chrono::milliseconds quiet) {
  // Cleared first, so an idle report from before this call does not count.
  view.idle = false;
  for (int i = 0; i < limit && !view.idle; ++i) {
    if (!queue.RunOne(quiet)) return false;
  }
  return view.idle;
}

int EngineHarness::RunFor(std::chrono::microseconds span) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point end = Clock::now() + span;
  int calls = 0;
  for (Clock::time_point now; (now = Clock::now()) < end;) {
    // The wait is cut to whole milliseconds: 6500 us left asks for 6 ms, and under 1 ms left asks
    // for 0, so the loop polls until the end.
    if (queue.RunOne(std::chrono::duration_cast<std::chrono::milliseconds>(end - now))) ++calls;
  }
  return calls;
}

void EngineHarness::Stop() {
  player.StopPlay();
  queue.Drain();
}

std::vector<std::string> EngineHarness::Sent(int device) const {
  std::vector<std::string> lines;
  for (const midi::LoggedMessage& m : logs[device]->messages()) {
    std::string line;
    midi::AppendLogLine(line, m.time, m.bytes.data(), m.bytes.size());
    line.pop_back();  // the newline
    lines.push_back(line);
  }
  return lines;
}

std::string EngineHarness::Hanging() const {
  for (int i = 0; i < 2; ++i) {
    const std::string what = HangingNote(logs[i]->messages());
    if (!what.empty()) return "device " + std::to_string(i) + ": " + what;
  }
  return {};
}

size_t EngineHarness::Messages() const {
  return logs[0]->messages().size() + logs[1]->messages().size();
}

}  // namespace harness
