#include "window/status_texts.h"

#include "playlist/paths/mdl_file.h"

namespace {
const QString kProgram = QStringLiteral("Tavik");
const QString kSeparator = QStringLiteral(" - ");
}  // namespace

QString PlayFailure(Mdl_Midi::PlayCode code, const std::string& openError) {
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
