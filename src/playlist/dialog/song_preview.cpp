/*
 * Sums up a song file as text and shows it in a label beside the file list. AttachPane builds the
 * label and ties it to the dialog's highlight; each change runs DescribeSong, which reads the file
 * before it returns. Folders, oversized files and songs that cannot be played are answered before
 * any facts are formatted.
 */
#include "playlist/dialog/song_preview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>

#include "engine/song_facts.h"

namespace SongPreview {

namespace {

// Files larger than this are not read for a preview.
constexpr int64_t kLargestPreview = 64 * 1024 * 1024;

// Cuts to whole milliseconds without rounding, and minutes do not roll over into hours: 185432100
// gives "3:05.432". A negative length shows as "-".
QString LengthText(int64_t us) {
  if (us < 0) return QStringLiteral("-");
  const int64_t ms = us / 1000;
  return QStringLiteral("%1:%2.%3")
      .arg(ms / 60000)
      .arg(ms / 1000 % 60, 2, 10, QLatin1Char('0'))
      .arg(ms % 1000, 3, 10, QLatin1Char('0'));
}

QString DivisionText(int32_t division) {
  if (!(division & 0x8000)) return QStringLiteral("%1 (四分音符あたり)").arg(division);
  // With bit 15 set, the high byte is the negated frame rate in two's complement and the low byte
  // the ticks per frame: 0xE728 holds -25 and 40, giving "SMPTE 25 fps × 40".
  return QStringLiteral("SMPTE %1 fps × %2").arg(-static_cast<int8_t>(division >> 8)).arg(division & 0xFF);
}

}  // namespace

QString DescribeSong(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return QString();
  if (info.size() > kLargestPreview) return QStringLiteral("ファイルが大きすぎます");
  Mdl_Midi::SongFacts song;
  const Mdl_Midi::PlayCode code = Mdl_Midi::LoadSongFacts(path, song);
  if (code != Mdl_Midi::kPlayed) return QStringLiteral("再生できません\n") + Mdl_Midi::PlayResultText(code);
  // The texts go in through one multi-argument arg(), and the second part is filled before it is
  // joined on, so a "%1" inside a song's text is shown, not replaced.
  return QStringLiteral("再生できます\nフォーマット: %1\nトラック数: %2\n分解能: %3\n長さ (100%): %4\nテキスト: %5\n著作権: %6")
      .arg(song.format)
      .arg(song.tracks)
      .arg(DivisionText(song.division), LengthText(song.lengthMicros), song.text, song.copyright) +
         QStringLiteral("\nタイトル: %1\n文字コード: %2\nループ: %3\n歌詞: %4")
             .arg(song.trackName, song.encoding.name, Mdl_Midi::LoopText(song.loop),
                  Mdl_Midi::LyricsText(song.lyrics));
}

void AttachPane(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;  // a native dialog has no room for the pane
  // The dialog is the parent and deletes the pane.
  auto* pane = new QLabel(&dialog);
  pane->setObjectName(QStringLiteral("songPreview"));
  pane->setWordWrap(true);
  pane->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  pane->setTextFormat(Qt::PlainText);
  pane->setMinimumWidth(200);
  pane->setFrameShape(QFrame::StyledPanel);
  // A new column behind the last one, spanning all present rows.
  grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, pane,
                   [pane](const QString& path) { pane->setText(DescribeSong(path)); });
  // The file the dialog opens with is no change of the highlight: it is shown at once.
  const QStringList chosen = dialog.selectedFiles();
  if (!chosen.isEmpty()) pane->setText(DescribeSong(chosen.front()));
}

}  // namespace SongPreview
