#include "engine/song_texts.h"

#include <algorithm>
#include <optional>

#include "engine/track_event.h"
#include "platform/text/legacy_text.h"
#include "playlist/paths/mdl_file.h"

namespace Mdl_Midi {

namespace {

constexpr int32_t kFirstTrack = 14;  // where the load expects the first track chunk
constexpr uint8_t kTrackName = 0x03;

// The first track's events up to its track name; nothing when the track ends,
// breaks off or holds a byte no event starts with. Throws ReadFault past end.
std::optional<QString> FindTrackName(const uint8_t* data, int32_t pos, int32_t end,
                                     const Text::SongEncoding& encoding) {
  SongCursor track(data, end, pos);
  uint8_t running = 0;
  while (track.Pos() < end) {
    track.ReadVarLen();  // the delta time
    const uint8_t status = ReadStatus(track, running);
    if (status == 0) return std::nullopt;  // a data byte with no running status
    const TrackEvent e = ReadBody(track, status);
    if (e.IsMeta(kTrackName)) {
      return Text::Decode(encoding, reinterpret_cast<const char*>(data) + e.from,
                          static_cast<size_t>(e.length));
    }
    if (e.IsMeta(kEndOfTrack) || (status > 0xF0 && status != kEscape && status != kMetaEvent)) {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

}  // namespace

std::optional<QString> TrackName(const QByteArray& song, const Text::SongEncoding& encoding) {
  const uint8_t* data = Bytes(song);
  const int32_t size = static_cast<int32_t>(std::min<qsizetype>(song.size(), INT32_MAX));
  if (!song.startsWith("MThd") || song.mid(kFirstTrack, 4) != "MTrk") return std::nullopt;
  try {
    const int32_t top = kFirstTrack + 8;
    const int64_t length = ReadLongBE(song, kFirstTrack + 4);
    const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(top + length, top, size));
    return FindTrackName(data, top, end, encoding);
  } catch (const ReadFault&) {
    return std::nullopt;
  }
}

QString OneLine(const QString& text) {
  QString line;
  line.reserve(text.size());
  bool inRun = false;
  for (const QChar c : text) {
    const bool control = c.unicode() < 0x20;
    if (!control) {
      line += c;
    } else if (!inRun) {
      line += QLatin1Char(' ');
    }
    inRun = control;
  }
  return line;
}

QString SongTitle(const std::optional<QString>& trackName, const QString& path) {
  if (trackName && !trackName->trimmed().isEmpty()) return OneLine(*trackName);
  return Mdl_File::IsResourceEntry(path) ? path : Mdl_File::FilePart(path);
}

}  // namespace Mdl_Midi
