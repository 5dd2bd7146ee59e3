#include "engine/song_texts.h"

#include <algorithm>
#include <optional>

#include "engine/song_bytes.h"
#include "platform/text/legacy_text.h"
#include "playlist/mdl_file.h"

namespace Mdl_Midi {

namespace {

constexpr int32_t kFirstTrack = 14;  // where the load expects the first track chunk
constexpr uint8_t kTrackName = 0x03;
constexpr uint8_t kEndOfTrack = 0x2F;

int32_t DataBytes(uint8_t status) {
  const uint8_t kind = status >> 4;
  return kind == 0xC || kind == 0xD ? 1 : 2;
}

// The first track's events up to its track name; nothing when the track ends,
// breaks off or holds a byte no event starts with. Throws ReadFault past end.
std::optional<QString> FindTrackName(const uint8_t* data, int32_t pos, int32_t end) {
  uint8_t running = 0;
  int32_t n = 0;
  while (pos < end) {
    VarLenAt(data, end, pos, true, n);  // the delta time
    uint8_t status = ByteAt(data, end, pos);
    if (status & 0x80) {
      ++pos;
    } else if (running != 0) {
      status = running;
    } else {
      return std::nullopt;
    }
    if (status == 0xFF) {
      const uint8_t type = ByteAt(data, end, pos++);
      const int32_t length = VarLenAt(data, end, pos, true, n);
      if (int64_t{pos} + length > end) return std::nullopt;
      if (type == kTrackName) {
        return Text::FromLegacy(reinterpret_cast<const char*>(data) + pos,
                                static_cast<size_t>(length));
      }
      if (type == kEndOfTrack) return std::nullopt;
      pos = Offset(int64_t{pos} + length);
    } else if (status == 0xF0 || status == 0xF7) {
      pos = Offset(int64_t{pos} + VarLenAt(data, end, pos, true, n));
    } else if (status < 0xF0) {
      running = status;
      pos = Offset(int64_t{pos} + DataBytes(status));
    } else {
      return std::nullopt;
    }
  }
  return std::nullopt;
}

std::optional<QString> TrackName(const QByteArray& song) {
  const uint8_t* data = Bytes(song);
  const int32_t size = static_cast<int32_t>(std::min<qsizetype>(song.size(), INT32_MAX));
  if (!song.startsWith("MThd") || song.mid(kFirstTrack, 4) != "MTrk") return std::nullopt;
  try {
    const int32_t top = kFirstTrack + 8;
    const int64_t length = ReadLongBE(song, kFirstTrack + 4);
    const int32_t end = static_cast<int32_t>(std::clamp<int64_t>(top + length, top, size));
    return FindTrackName(data, top, end);
  } catch (const ReadFault&) {
    return std::nullopt;
  }
}

}  // namespace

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

QString SongTitle(const QByteArray& song, const QString& path) {
  const std::optional<QString> name = TrackName(song);
  if (name && !name->trimmed().isEmpty()) return OneLine(*name);
  return path.startsWith(QLatin1Char('#')) ? path : Mdl_File::FilePart(path);
}

}  // namespace Mdl_Midi
