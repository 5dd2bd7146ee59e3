// The one way to read song bytes, shared by the load, the buffer builder and
// the preview summary: a bounded cursor, and the design's readers, which read
// through a cursor at a position of the whole song. A read at or past the end
// throws ReadFault: the load turns it into result 8, the builder and the
// summary end the track being read.
#pragma once

#include <QByteArray>
#include <cstdint>

#include "engine/mdl_midi.h"

namespace Mdl_Midi {

// A 32-bit word whose top byte is the low byte of v; 0x80..0xFF give negative
// words without an overflow.
int32_t ShiftToTopByte(int32_t v);

inline const uint8_t* Bytes(const QByteArray& data) {
  return reinterpret_cast<const uint8_t*>(data.constData());
}

// A read position in data[0..end). It may be moved outside that range; the
// next read there faults.
class SongCursor {
 public:
  SongCursor(const uint8_t* data, int64_t end, int64_t pos) : data_(data), end_(end), pos_(pos) {}
  SongCursor(const QByteArray& data, int64_t pos) : SongCursor(Bytes(data), data.size(), pos) {}

  int64_t Pos() const { return pos_; }

  uint8_t Peek() const {
    if (pos_ < 0 || pos_ >= end_) throw ReadFault{};
    return data_[pos_];
  }
  uint8_t Byte() {
    const uint8_t b = Peek();
    ++pos_;
    return b;
  }
  // The next n bytes, all of which must be there.
  const uint8_t* Take(int64_t n) {
    if (pos_ < 0 || n > end_ - pos_) throw ReadFault{};
    const uint8_t* at = data_ + pos_;
    pos_ += n;
    return at;
  }
  // Moves on without reading.
  void Skip(int64_t n) { pos_ += n; }

  int32_t ReadWordBE() {
    const uint8_t* b = Take(2);
    return b[0] * 256 + b[1];
  }
  int32_t ReadLongBE() {
    const uint8_t* b = Take(4);
    return ShiftToTopByte(b[0]) + b[1] * 65536 + b[2] * 256 + b[3];
  }
  // A variable-length number; one beyond the signed 32-bit range faults.
  int32_t ReadVarLen() {
    int64_t value = 0;
    for (;;) {
      const uint8_t b = Byte();
      if ((b & 0x80) == 0) return static_cast<int32_t>(Checked(value + b));
      value = Checked((value + (b & 0x7F)) << 7);
    }
  }

 private:
  static int64_t Checked(int64_t value) {
    if (value > INT32_MAX) throw ReadFault{};
    return value;
  }

  const uint8_t* data_;
  int64_t end_;
  int64_t pos_;
};

// The same reads at offset i of the whole of data, with a cursor's bounds and
// faults. ReadVarLen sets count to the bytes the number takes and moves pos
// past them when advance is true.
int32_t ReadWordBE(const QByteArray& data, int32_t i);
int32_t ReadLongBE(const QByteArray& data, int32_t i);
int32_t ReadVarLen(const QByteArray& data, int32_t& pos, bool advance, int32_t& count);

}  // namespace Mdl_Midi
