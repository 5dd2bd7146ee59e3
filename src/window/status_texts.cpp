/*
 * Builds the sentences and tips the window shows, purely from the arguments.
 */
#include "window/status_texts.h"

#include "playlist/paths/mdl_file.h"

#include <algorithm>

namespace {
const QString kProgram = QStringLiteral("Tavik");
const QString kSeparator = QStringLiteral(" - ");

// m:ss, or h:mm:ss from an hour on.
QString Clock(qint64 micros) {
  // A negative time counts as 0 and part seconds are dropped: 83'900'000 gives 83, shown as 1:23.
  const qint64 s = std::max<qint64>(micros, 0) / 1'000'000;
  const auto two = [](qint64 n) { return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0')); };
  const QString seconds = QLatin1Char(':') + two(s % 60);
  // Minutes stand unpadded below an hour and with two digits from then on: 3599 s is 59:59, 3600 s
  // is 1:00:00.
  if (s < 3600) return QString::number(s / 60) + seconds;
  return QString::number(s / 3600) + QLatin1Char(':') + two(s / 60 % 60) + seconds;
}

}  // namespace

QString PlayFailure(Mdl_Midi::PlayCode code, const std::string& openError) {
  // The service's sentence counts only for this code; with any other, openError is ignored even
  // when it holds text.
  if (code == Mdl_Midi::kStreamOpenFails && !openError.empty()) return QString::fromStdString(openError);
  return Mdl_Midi::PlayResultText(code);
}

QString EntryFailure(const QString& entry, const QString& reason) {
  const QString name = Mdl_File::FilePart(entry);
  return (name.isEmpty() ? entry : name) + QStringLiteral(": ") + reason;
}

QString DeviceGone(const QString& deviceName) {
  return deviceName + QStringLiteral(": the device has gone away; playback stopped");
}

QString PlayingTip(const QString& title, int tempoPercent) {
  return kProgram + kSeparator + title + kSeparator + QString::number(tempoPercent) +
         QLatin1Char('%');
}

QString FailureTip(const QString& reason) { return kProgram + kSeparator + reason; }

QString PausedTip(const QString& title) {
  return kProgram + kSeparator + QStringLiteral("paused") + kSeparator + title;
}

QString PlaceTip(qint64 elapsedMicros, qint64 lengthMicros, int entry, int entries) {
  QString time = Clock(elapsedMicros);
  if (lengthMicros > 0) time += QStringLiteral(" / ") + Clock(lengthMicros);
  return time + QStringLiteral("  ") + QString::number(entry) + QLatin1Char('/') +
         QString::number(entries);
}

QString TipWithLine(const QString& tip, const QString& line, int limit) {
  if (line.isEmpty()) return tip;
  // The 1 is for the newline: with a limit of 100 and a line of 20, 79 characters of the tip
  // remain. The floor of 0 matters because left() returns the whole string for a negative count.
  return tip.left(std::max<qsizetype>(limit - line.size() - 1, 0)) + QLatin1Char('\n') + line;
}
