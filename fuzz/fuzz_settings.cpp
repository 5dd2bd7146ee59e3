// Settings file text read through the store as start-up reads it: the
// device choice and name, the last folder and file, the start mode, and the
// values the synthesizer and the code page take. The store works in memory
// here, so no file is touched. The values read must lie in their ranges; once written
// back, a later run must read the same values, the others included; the
// write must keep every line it did not rewrite; and writing the same values
// again must change nothing.
#include <QByteArray>
#include <QList>
#include <QSet>
#include <QString>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "platform/store/settings_store.h"
#include "playlist/paths/mdl_file.h"
#include "window/settings/settings_steps.h"

namespace {

constexpr int32_t kDevices = 5;

struct Values {
  int32_t device = 0;
  QString deviceName, folder, file;
  bool tray = false;
  std::array<QString, 3> others;  // [Synth] Soundfont, AudioDriver, [Text] CodePage
  bool operator==(const Values&) const = default;
};

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "fuzz_settings: %s\n", what);
  std::abort();
}

Values ReadAll() {
  Values v;
  v.device = Settings::ReadDeviceChoice(kDevices);
  v.deviceName = Settings::ReadDeviceName();
  Settings::ReadLastFile(v.folder, v.file);
  v.tray = Settings::ReadStartInTray();
  const SettingsStore::Key synth(QStringLiteral("Synth"));
  synth.ReadText(QStringLiteral("Soundfont"), v.others[0]);
  synth.ReadText(QStringLiteral("AudioDriver"), v.others[1]);
  SettingsStore::Key(QStringLiteral("Text")).ReadText(QStringLiteral("CodePage"), v.others[2]);
  return v;
}

// A run of the program on text: what it reads, and the text its close leaves.
Values Run(SettingsStore::MemoryFile& file, const Values* write = nullptr) {
  SettingsStore::UseMemory(&file);
  const Values read = ReadAll();
  const Values& v = write ? *write : read;
  Settings::WriteSettings(v.folder, v.file, v.device, v.deviceName, v.tray);
  return read;
}

QList<QByteArray> Lines(const QByteArray& text) {
  QList<QByteArray> lines = text.split('\n');
  if (!lines.isEmpty() && lines.back().isEmpty()) lines.pop_back();
  return lines;
}

// Only a line of a value the close writes may go missing; a byte-order mark
// stays at the start.
bool OnlyWrittenLinesGone(QByteArrayView before, QByteArrayView after) {
  static const char* const kWritten[] = {"DeviceType", "WindowView", "DeviceName", "LastPlayFile",
                                         "LastFolder"};
  constexpr QByteArrayView kBom("\xEF\xBB\xBF");
  if (before.startsWith(kBom)) {
    if (!after.startsWith(kBom)) return false;
    before = before.sliced(kBom.size());
    after = after.sliced(kBom.size());
  }
  const QList<QByteArray> kept = Lines(after.toByteArray());
  const QSet<QByteArray> present(kept.begin(), kept.end());
  for (const QByteArray& line : Lines(before.toByteArray())) {
    if (present.contains(line)) continue;
    bool written = false;
    for (const char* key : kWritten) written = written || line.contains(key);
    if (!written) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const QByteArray input(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
  SettingsStore::MemoryFile first{input};
  const Values read = Run(first);
  if (read.device < 0 || read.device > kDevices) Fail("device choice out of range");
  if (read.folder.isEmpty()) Fail("empty folder");
  if (read.folder.contains(QChar(0)) || read.file.contains(QChar(0))) Fail("a text holds a NUL");
  if (!OnlyWrittenLinesGone(input, first.text)) Fail("the write lost a line it did not rewrite");

  SettingsStore::MemoryFile second{first.text};
  if (!(Run(second, &read) == read)) Fail("the values written do not read back the same");
  if (second.text != first.text) Fail("writing again changed the text");
  SettingsStore::UseMemory(nullptr);
  return 0;
}
