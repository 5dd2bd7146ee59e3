// Bounded reads of song bytes, shared by the load and the buffer builder.
// A read at or past end throws ReadFault: the load turns it into result 8,
// the builder ends the track being read.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

inline const uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

inline uint8_t ByteAt(const uint8_t* data, int64_t end, int64_t pos) {
  if (pos < 0 || pos >= end) throw ReadFault{};
  return data[pos];
}

// ReadVarLen over data[0..end).
int32_t VarLenAt(const uint8_t* data, int32_t end, int32_t& pos, bool advance, int32_t& count);

// Offsets are signed 32-bit; one pushed past that range is a fault.
inline int32_t Offset(int64_t o) {
  if (o < 0 || o > INT32_MAX) throw ReadFault{};
  return static_cast<int32_t>(o);
}

}  // namespace Mdl_Midi
