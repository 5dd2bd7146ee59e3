#include "engine/song_bytes.h"

#include <algorithm>

namespace Mdl_Midi {

int32_t ShiftToTopByte(int32_t v) {
  return static_cast<int32_t>(static_cast<uint32_t>(v & 0xFF) << 24);
}

int32_t ReadWordBE(const QByteArray& data, int32_t i) {
  const int64_t end = data.size();
  return ByteAt(Bytes(data), end, i) * 256 + ByteAt(Bytes(data), end, int64_t{i} + 1);
}

int32_t ReadLongBE(const QByteArray& data, int32_t i) {
  const uint8_t* d = Bytes(data);
  const int64_t end = data.size();
  const int64_t at = i;
  return ShiftToTopByte(ByteAt(d, end, at)) + ByteAt(d, end, at + 1) * 65536 +
         ByteAt(d, end, at + 2) * 256 + ByteAt(d, end, at + 3);
}

int32_t VarLenAt(const uint8_t* data, int32_t end, int32_t& pos, bool advance, int32_t& count) {
  count = 0;
  int64_t value = 0;
  int64_t at = pos;
  for (;;) {
    const uint8_t b = ByteAt(data, end, at++);
    ++count;
    if ((b & 0x80) == 0) {
      value += b;
      break;
    }
    value = (value + (b & 0x7F)) << 7;
    if (value > INT32_MAX) throw ReadFault{};
  }
  if (value > INT32_MAX) throw ReadFault{};
  if (advance) pos = static_cast<int32_t>(at);
  return static_cast<int32_t>(value);
}

int32_t ReadVarLen(const QByteArray& data, int32_t& pos, bool advance, int32_t& count) {
  return VarLenAt(Bytes(data), static_cast<int32_t>(std::min<qsizetype>(data.size(), INT32_MAX)),
                  pos, advance, count);
}

}  // namespace Mdl_Midi
