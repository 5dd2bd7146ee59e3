/*
 * Takes a soundfont path from the file dialog or a caller, has it prepared in the background, and
 * puts it to use only if that succeeds. The timer polls the future on the window's thread, so
 * Check can touch the settings and emit signals there. A valid loading_ is the mark that a load is
 * under way; a path that comes meanwhile waits in waiting_ and starts when the load ends.
 */
#include "window/soundfont_choice.h"

#include <QFile>
#include <QFileInfo>
#include <QTimer>

#include "platform/dialogs/file_dialogs.h"
#include "playlist/dialog/mdl_dlg.h"
#include "playlist/paths/mdl_file.h"
#include "sound/devices/system_devices.h"
#include "window/settings/settings_steps.h"

namespace {

// Often enough that the song goes on at once; the load takes far longer.
constexpr int kPollMs = 20;

std::string SystemName(const QString& path) { return QFile::encodeName(path).toStdString(); }

}  // namespace

SoundfontChoice::SoundfontChoice(QObject* parent) : QObject(parent), poll_(new QTimer(this)) {
  poll_->setInterval(kPollMs);
  connect(poll_, &QTimer::timeout, this, &SoundfontChoice::Check);
}

SoundfontChoice::~SoundfontChoice() {
  if (loading_.valid()) loading_.wait();
}

void SoundfontChoice::Ask(FileDialogs::DialogLayer& dialogs) {
  // The filter is a row of label and pattern pairs, each text ended by a NUL.
  const QChar nul(0);
  const QString filter = QStringLiteral("Soundfonts") + nul + QStringLiteral("*.sf2;*.sf3") + nul +
                         QStringLiteral("All files") + nul + QStringLiteral("*.*") + nul;
  const QString inUse = QFile::decodeName(midi::Synth::SoundfontInUse().c_str());
  QString folder = Mdl_File::DialogFolder(Mdl_File::DirPart(inUse));
  QString name = Mdl_File::FilePart(inUse);
  QString defExt = QStringLiteral("*.sf2");
  int32_t filterIndex = 0;
  const QString chosen = Mdl_Dlg::ShowFileDialog(dialogs, 0, 0, QStringLiteral("Soundfont"), folder,
                                                 name, defExt, filter, filterIndex);
  if (!chosen.isEmpty()) Load(chosen);
}

void SoundfontChoice::Load(const QString& path) {
  if (loading_.valid()) {
    // There is one waiting place, so of several choices made during a load the last one wins.
    waiting_ = path;
    return;
  }
  Start(path);
}

void SoundfontChoice::Start(const QString& path) {
  path_ = path;
  loading_ = midi::Synth::PrepareSoundfont(SystemName(path));
  poll_->start();
}

// A result that a later choice has overtaken is let go.
void SoundfontChoice::Check() {
  // A wait of zero only asks for the state, so the window is not held up between ticks.
  if (loading_.wait_for(std::chrono::seconds(0)) != std::future_status::ready) return;
  // get() leaves loading_ invalid, so from here on Loading() is false and a slot of the signals
  // below may call Load at once.
  const QString why = QString::fromStdString(loading_.get());
  poll_->stop();
  if (!waiting_.isEmpty()) {
    // The exchange empties waiting_ before the new load starts; otherwise the next Check would
    // start the same path again.
    Start(std::exchange(waiting_, QString()));
    return;
  }
  if (!why.isEmpty()) {
    emit Failed(path_, why);
    return;
  }
  midi::Synth::ChooseSoundfont(SystemName(path_));
  Settings::WriteSoundfont(path_);
  emit Loaded(path_);
}

QString SoundfontChoice::InUseLine() {
  const std::string inUse = midi::Synth::SoundfontInUse();
  if (inUse.empty()) return QString();
  return QStringLiteral("Soundfont: ") + QFileInfo(QFile::decodeName(inUse.c_str())).fileName();
}
