#include "engine/song_load.h"

#include <QFile>
#include <algorithm>
#include <cstring>

#include "engine/song_bytes.h"
#include "engine/song_fetch.h"
#include "playlist/paths/mdl_file.h"

namespace Mdl_Midi {
namespace {

// A tag is compared only once all four of its bytes are known to be there.
bool HasTag(SongCursor& chunk, const char (&tag)[5]) {
  return std::memcmp(chunk.Take(4), tag, 4) == 0;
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

}  // namespace

bool LoadSongData(PlayerState& s, const QString& path) {
  if (Mdl_File::IsResourceEntry(path)) {
    s.SongData = ResourceSong(path.mid(1));
  } else if (!ReadSongFile(path, s.SongData)) {
    return false;
  }
  if (s.SongData.size() > INT32_MAX) throw ReadFault{};
  return true;
}

PlayCode CheckHeader(PlayerState& s) {
  SongCursor header(s.SongData, 0);
  if (!HasTag(header, "MThd")) return kNotMidi;
  header.Skip(4);  // the header's own length is never read
  if (header.ReadWordBE() > 1) return kFormatRefused;
  s.TrackCount = header.ReadWordBE();
  if (s.TrackCount == 0) throw ReadFault{};
  const auto n = static_cast<size_t>(s.TrackCount);
  s.TrackPos.assign(n, 0);
  s.TrackTop.assign(n, 0);
  s.TrackStatus.assign(n, 0);
  s.TrackWait.assign(n, 0);
  s.TrackEnd.assign(n, 0);
  s.TimeDiv = header.ReadWordBE();
  return kPlayed;
}

PlayCode WalkTracks(PlayerState& s) {
  const QByteArray& data = s.SongData;
  SongCursor chunk(data, 14);  // the tracks start behind a header of the usual 6 bytes
  for (int32_t k = 0; k < s.TrackCount; ++k) {
    if (!HasTag(chunk, "MTrk")) return kBadTrackHeader;
    const int32_t length = chunk.ReadLongBE();
    if (length < 0) throw ReadFault{};  // a length with its top bit set is longer than any data
    int32_t pos = static_cast<int32_t>(chunk.Pos());  // within data: the length was read
    int32_t count = 0;
    s.TrackWait[k] = ReadVarLen(data, pos, true, count);
    s.TrackPos[k] = pos;
    s.TrackTop[k] = s.TrackPos[k];
    s.TrackStatus[k] = 0x80;
    chunk.Skip(length);
    s.TrackEnd[k] = static_cast<int32_t>(std::min<int64_t>(chunk.Pos(), data.size()));
  }
  // The data must hold the last track as declared.
  if (chunk.Pos() > data.size()) throw ReadFault{};
  return kPlayed;
}

}  // namespace Mdl_Midi
