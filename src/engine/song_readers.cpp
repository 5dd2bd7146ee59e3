/*
 * Reads system and meta events through a SongCursor, and gives callers that keep plain int32_t
 * positions the same big-endian and variable-length reads.
 */
#include <algorithm>

#include "engine/song_bytes.h"
#include "engine/track_event.h"

namespace Mdl_Midi {

int32_t ShiftToTopByte(int32_t v) {
  // Shifted as unsigned, since a byte of 0x80 or more reaches the sign bit.
  return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFF) << 24);
}

TrackEvent ReadSystemBody(SongCursor& track, uint8_t status) {
  TrackEvent e;
  e.status = status;
  if (status == kMetaEvent) e.metaType = track.Byte();
  if (status == kMetaEvent || status == kSysEx || status == kEscape) {
    e.length = track.ReadVarLen();
    e.from = static_cast<int32_t>(track.Pos());
    if (e.IsMeta(kTempoEvent)) {
      // Read through a copy, so that track still stands at the data when Take passes its length;
      // 07 A1 20 gives 500000.
      const uint8_t* value = SongCursor(track).Take(3);
      e.tempo = value[0] << 16 | value[1] << 8 | value[2];
    }
    track.Take(e.length);
  } else {
    track.Skip(midi::SystemDataBytes(status));
  }
  return e;
}

int32_t ReadWordBE(const QByteArray& data, int32_t i) { return SongCursor(data, i).ReadWordBE(); }

int32_t ReadLongBE(const QByteArray& data, int32_t i) { return SongCursor(data, i).ReadLongBE(); }

int32_t ReadVarLen(const QByteArray& data, int32_t& pos, bool advance, int32_t& count) {
  SongCursor at(Bytes(data), std::min<qsizetype>(data.size(), INT32_MAX), pos);
  const int32_t value = at.ReadVarLen();
  // Set even when pos stays put; the bytes 81 48 give value 200, count 2.
  count = static_cast<int32_t>(at.Pos() - pos);
  if (advance) pos = static_cast<int32_t>(at.Pos());
  return value;
}

}  // namespace Mdl_Midi
