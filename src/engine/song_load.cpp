#include "engine/song_load.h"

#include <QFile>
#include <algorithm>

#include <sys/mman.h>

#include "engine/song_bytes.h"

namespace Mdl_Midi {
namespace {

// A tag is compared only once all four of its bytes are known to be there.
bool HasTag(const QByteArray& data, int32_t at, const char (&tag)[5]) {
  ByteAt(Bytes(data), data.size(), int64_t{at} + 3);
  return data.mid(at, 4) == QByteArray::fromRawData(tag, 4);
}

// The program's MIDI resources: "#n" names ":/midi/<n>.mid".
QByteArray ResourceSong(const QString& number) {
  const bool digits = !number.isEmpty() && std::all_of(number.begin(), number.end(), [](QChar c) {
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
  });
  bool ok = false;
  const int32_t n = digits ? number.toInt(&ok) : 0;
  if (!ok) throw ReadFault{};
  QFile resource(QStringLiteral(":/midi/%1.mid").arg(n));
  if (!resource.open(QIODevice::ReadOnly)) throw ReadFault{};
  return resource.readAll();
}

// A song of thousands of tracks is read at thousands of places at once: in
// pages of 4 KB each place would cost a TLB miss, so a large song asks for
// huge pages (before its pages are first touched, when they can be given).
void AdviseHugePages(QByteArray& data) {
  constexpr uintptr_t kHuge = uintptr_t{2} << 20;
  const auto begin = reinterpret_cast<uintptr_t>(data.data());
  const uintptr_t from = (begin + kHuge - 1) & ~(kHuge - 1);
  const uintptr_t to = (begin + static_cast<uintptr_t>(data.size())) & ~(kHuge - 1);
  if (to > from) madvise(reinterpret_cast<void*>(from), to - from, MADV_HUGEPAGE);
}

}  // namespace

bool LoadSongData(PlayerState& s, const QString& path) {
  if (path.startsWith(QLatin1Char('#'))) {
    s.SongData = ResourceSong(path.mid(1));
  } else {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return false;
    if (file.size() > INT32_MAX) throw ReadFault{};
    // One read of the size the file reports: a device file that never ends reads as empty.
    QByteArray data(file.size(), Qt::Uninitialized);
    AdviseHugePages(data);
    data.truncate(std::max<qint64>(0, file.read(data.data(), data.size())));
    s.SongData = std::move(data);
  }
  if (s.SongData.size() > INT32_MAX) throw ReadFault{};
  return true;
}

int32_t CheckHeader(PlayerState& s) {
  const QByteArray& data = s.SongData;
  if (!HasTag(data, 0, "MThd")) return 3;
  if (ReadWordBE(data, 8) > 1) return 4;
  s.TrackCount = ReadWordBE(data, 10);
  if (s.TrackCount == 0) throw ReadFault{};
  const auto n = static_cast<size_t>(s.TrackCount);
  s.TrackPos.assign(n, 0);
  s.TrackTop.assign(n, 0);
  s.TrackStatus.assign(n, 0);
  s.TrackWait.assign(n, 0);
  s.TrackEnd.assign(n, 0);
  s.TimeDiv = ReadWordBE(data, 12);
  return 0;
}

int32_t WalkTracks(PlayerState& s) {
  const QByteArray& data = s.SongData;
  int64_t o = 14;  // the header's own length field is never read
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    if (!HasTag(data, Offset(o), "MTrk")) return 7;
    int32_t pos = Offset(o + 8);
    int32_t count = 0;
    s.TrackWait[k] = ReadVarLen(data, pos, true, count);
    s.TrackPos[k] = pos;
    s.TrackTop[k] = pos;
    s.TrackStatus[k] = 0x80;
    const int32_t length = ReadLongBE(data, Offset(o + 4));
    if (length < 0) throw ReadFault{};  // a length with its top bit set is longer than any data
    o += 8 + int64_t{length};
    s.TrackEnd[k] = Offset(std::min<int64_t>(o, data.size()));
  }
  ByteAt(Bytes(data), data.size(), o - 1);  // the data must hold the last track as declared
  return 0;
}

}  // namespace Mdl_Midi
