/*
 * Describes the song file selected in a file dialog, in a label beside the list, by scanning its
 * events. Each currentChanged signal runs DescribeSong, which has SummarizeSong load and check the
 * file through Mdl_Midi. If that succeeds, Summarize scans the tracks one after another,
 * collecting tempo and text events as Marks in one shared vector, then sorts them by tick to add
 * up the length and choose the texts. Marks hold offsets into SongData, so the PlayerState must
 * outlive them.
 */
#include "platform/dialogs/song_preview.h"

#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QLabel>
#include <algorithm>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine/song_bytes.h"
#include "engine/song_load.h"
#include "platform/text/legacy_text.h"

namespace SongPreview {

namespace {

using Mdl_Midi::ByteAt;
using Mdl_Midi::ReadFault;

// An event that matters for the summary, at its place in the merged song.
struct Mark {
  int64_t tick;
  int32_t track;
  enum Kind { Tempo, Text, Copyright, TrackName } kind;
  int32_t tempo;  // for Tempo
  int32_t from, length;  // for the texts
};

// Events due at one tick go out track by track, as the player merges them;
// a stable sort keeps each track's own order.
bool Earlier(const Mark& a, const Mark& b) {
  return a.tick != b.tick ? a.tick < b.tick : a.track < b.track;
}

struct TrackScan {
  std::vector<Mark>& marks;
  int32_t track;
  int64_t endTick = 0;  // the last complete event's tick
};

// The data bytes behind the other system bytes, which the player skips unread.
int32_t SystemSkip(uint8_t b) {
  switch (b) {
    case 0xF1:
    case 0xF3: return 1;
    case 0xF2: return 2;
    default: return 0;
  }
}

// Reads one event at pos (behind its delta time); false at the track's end.
bool ScanEvent(const uint8_t* d, int32_t end, int32_t& pos, uint8_t& status, TrackScan& scan,
               int64_t tick) {
  uint8_t b = ByteAt(d, end, pos);
  // Running status: a byte below 0x80 is already data, so pos stays on it and the kept channel
  // status applies again. After an event 90 3C 40, one that reads just 3C 00 is another 0x90
  // event.
  if (b < 0x80) {
    b = status;
  } else {
    ++pos;
    if (b < 0xF0) status = b;
  }
  if (b < 0xF0) {
    const int32_t bytes = (b >> 4) == 0xC || (b >> 4) == 0xD ? 1 : 2;
    ByteAt(d, end, int64_t{pos} + bytes - 1);
    pos += bytes;
  } else if (b == 0xFF) {
    const uint8_t type = ByteAt(d, end, pos);
    int32_t at = pos + 1, n = 0;
    const int32_t length = Mdl_Midi::VarLenAt(d, end, at, true, n);
    // A tempo is read as three bytes whatever length it declares, so three must lie inside the
    // track: 07 A1 20 gives 500000. pos still moves on by the declared length.
    const int32_t extent = type == 0x51 ? std::max(length, 3) : length;
    if (int64_t{at} + extent > end) throw ReadFault{};
    if (type == 0x2F) return false;
    if (type == 0x51)
      scan.marks.push_back({tick, scan.track, Mark::Tempo,
                            d[at] << 16 | d[at + 1] << 8 | d[at + 2], 0, 0});
    if (type == 0x01 || type == 0x02)
      scan.marks.push_back({tick, scan.track, type == 0x01 ? Mark::Text : Mark::Copyright,
                            0, at, length});
    if (type == 0x03 && scan.track == 0)
      scan.marks.push_back({tick, scan.track, Mark::TrackName, 0, at, length});
    pos = at + length;
  } else if (b == 0xF0 || b == 0xF7) {
    int32_t n = 0;
    const int32_t length = Mdl_Midi::VarLenAt(d, end, pos, true, n);
    if (int64_t{pos} + length > end) throw ReadFault{};
    pos += length;
  } else {
    pos += SystemSkip(b);
  }
  return true;
}

// tick starts as the wait before the first event and grows by each delta time. A fault inside an
// event leaves endTick at the event before: a track with events at 0 and 480 that breaks off in
// its third ends at 480, and the marks found so far still count.
void ScanTrack(const Mdl_Midi::PlayerState& s, int32_t k, TrackScan& scan) {
  const uint8_t* d = Mdl_Midi::Bytes(s.SongData);
  const int32_t end = s.TrackEnd[k];
  int32_t pos = s.TrackPos[k];
  uint8_t status = s.TrackStatus[k];
  int64_t tick = s.TrackWait[k];
  try {
    while (ScanEvent(d, end, pos, status, scan, tick)) {
      scan.endTick = tick;
      int32_t n = 0;
      tick += Mdl_Midi::VarLenAt(d, end, pos, true, n);
    }
    scan.endTick = tick;  // the track's end event
  } catch (const ReadFault&) {
    // the player ends a track at its first fault, as here
  }
}

// Callers must rule out a zero divisor first. Division 0xE728 holds -25 in its high byte and 40 in
// its low one, 25 frames of 40 ticks, so 1000 ticks last 1000000 µs whatever the tempo. Without
// the top bit, 960 ticks at tempo 500000 and division 480 give 1000000 as well.
int64_t TicksToUs(int64_t ticks, int32_t tempo, int32_t division) {
  if (division & 0x8000) {
    const int32_t fps = -static_cast<int8_t>(division >> 8);
    const int32_t perFrame = division & 0xFF;
    const double framesPerSecond = fps == 29 ? 29.97 : fps;
    return static_cast<int64_t>(static_cast<double>(ticks) * 1e6 / (framesPerSecond * perFrame));
  }
  return ticks * tempo / division;
}

QString TextAt(const Mdl_Midi::PlayerState& s, const Mark& m) {
  return Text::FromLegacy(s.SongData.constData() + m.from, static_cast<size_t>(m.length));
}

void Summarize(const Mdl_Midi::PlayerState& s, SongSummary& summary) {
  std::vector<Mark> marks;
  int64_t songEnd = 0;
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    TrackScan scan{marks, k};
    ScanTrack(s, k, scan);
    songEnd = std::max(songEnd, scan.endTick);
  }
  std::stable_sort(marks.begin(), marks.end(), Earlier);

  const int32_t division = s.TimeDiv;
  // Either form of division can hold a zero divisor; the length is then reported as -1 while the
  // texts are still gathered.
  const bool timed = (division & 0x8000) ? (division & 0xFF) != 0 : division != 0;
  int64_t us = 0, lastTick = 0;
  int32_t tempo = Mdl_Midi::kLoadTempo;
  for (const Mark& m : marks) {
    if (m.kind == Mark::Tempo) {
      // Closes the stretch that ran at the old tempo. With division 480, 480 ticks at 500000 and
      // 480 more at 250000 add up to 500000 + 250000 = 750000 µs.
      if (timed) us += TicksToUs(m.tick - lastTick, tempo, division);
      lastTick = m.tick;
      tempo = m.tempo;
    } else if (m.kind == Mark::TrackName) {
      if (summary.TrackName.isEmpty()) summary.TrackName = TextAt(s, m);
    } else {
      // the last of each, as the player keeps them after the first pass
      (m.kind == Mark::Text ? summary.Text : summary.Copyright) = TextAt(s, m);
    }
  }
  summary.LengthUs = timed ? us + TicksToUs(songEnd - lastTick, tempo, division) : -1;
}

// 83456000 µs gives 1:23.456; what lies below a millisecond is cut off.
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
  return QStringLiteral("SMPTE %1 fps × %2").arg(-static_cast<int8_t>(division >> 8)).arg(division & 0xFF);
}

}  // namespace

// A failure in WalkTracks leaves Format, Tracks and Division set but the length and texts
// unfilled, so callers must look at LoadCode before the rest.
SongSummary SummarizeSong(const QString& path) {
  SongSummary summary;
  Mdl_Midi::PlayerState s;
  try {
    if (QFileInfo(path).size() > kLargestPreview || !Mdl_Midi::LoadSongData(s, path)) {
      summary.LoadCode = 9;
      return summary;
    }
    summary.LoadCode = Mdl_Midi::CheckHeader(s);
    if (summary.LoadCode != 0) return summary;
    summary.Format = Mdl_Midi::ReadWordBE(s.SongData, 8);
    summary.Tracks = s.TrackCount;
    summary.Division = s.TimeDiv;
    summary.LoadCode = Mdl_Midi::WalkTracks(s);
  } catch (const ReadFault&) {
    summary.LoadCode = 8;
  }
  if (summary.LoadCode == 0) Summarize(s, summary);
  return summary;
}

QString DescribeSong(const QString& path) {
  const QFileInfo info(path);
  if (!info.isFile()) return QString();
  if (info.size() > kLargestPreview) return QStringLiteral("ファイルが大きすぎます");
  const SongSummary summary = SummarizeSong(path);
  if (summary.LoadCode != 0) return QStringLiteral("再生できません\n") + Mdl_Midi::PlayResultText(summary.LoadCode);
  // The four strings go in through one arg call, which fills their places in a single pass;
  // chained calls would take a "%6" inside a song's text for a placeholder.
  return QStringLiteral("再生できます\nフォーマット: %1\nトラック数: %2\n分解能: %3\n長さ (100%): %4\nテキスト: %5\n著作権: %6")
      .arg(summary.Format)
      .arg(summary.Tracks)
      .arg(DivisionText(summary.Division), LengthText(summary.LengthUs), summary.Text,
           summary.Copyright);
}

void AttachPane(QFileDialog& dialog) {
  auto* grid = qobject_cast<QGridLayout*>(dialog.layout());
  if (!grid) return;  // a native dialog has no room for the pane
  auto* pane = new QLabel(&dialog);
  pane->setObjectName(QStringLiteral("songPreview"));
  pane->setWordWrap(true);
  pane->setAlignment(Qt::AlignTop | Qt::AlignLeft);
  // The texts come from the song file; as plain text, markup in them is shown and not interpreted.
  pane->setTextFormat(Qt::PlainText);
  pane->setMinimumWidth(200);
  pane->setFrameShape(QFrame::StyledPanel);
  grid->addWidget(pane, 0, grid->columnCount(), grid->rowCount(), 1);
  QObject::connect(&dialog, &QFileDialog::currentChanged, pane,
                   [pane](const QString& path) { pane->setText(DescribeSong(path)); });
}

}  // namespace SongPreview
