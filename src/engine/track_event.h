// The events of a track chunk as the buffer builder and the preview summary
// read them: a status (or the running one), then the event's own bytes, then
// the delta time of the next event (SongCursor::ReadVarLen).
#pragma once

#include <cstdint>

#include "engine/song_bytes.h"
#include "sound/stream/midi_defs.h"

namespace Mdl_Midi {

constexpr uint8_t kMetaEvent = 0xFF;
constexpr uint8_t kSysEx = 0xF0;
constexpr uint8_t kEscape = 0xF7;
constexpr uint8_t kTextEvent = 0x01;
constexpr uint8_t kCopyrightEvent = 0x02;
constexpr uint8_t kLyricEvent = 0x05;
constexpr uint8_t kEndOfTrack = 0x2F;
constexpr uint8_t kTempoEvent = 0x51;

struct TrackEvent {
  uint8_t status = 0;    // the event's status byte, or the running status it was sent in
  uint8_t data[2] = {};  // a channel message's data bytes; the second is 0 when it has one
  uint8_t metaType = 0;  // a meta event's type
  int32_t from = 0;      // a meta, SysEx or escape event: where its data starts
  int32_t length = 0;    // and the length it gives
  int32_t tempo = 0;     // a tempo event: microseconds per quarter note

  bool IsChannel() const { return status < 0xF0; }
  bool IsMeta(uint8_t type) const { return status == kMetaEvent && metaType == type; }
};

// The status of the event at the cursor: its own status byte, read, or in
// front of a data byte the running status, the data byte left unread. A
// channel status byte becomes the running status.
inline uint8_t ReadStatus(SongCursor& track, uint8_t& running) {
  const uint8_t b = track.Peek();
  if (b < 0x80) return running;
  track.Skip(1);
  if (b < 0xF0) running = b;
  return b;
}

// ReadBody of a system event (status 0xF0 and above).
TrackEvent ReadSystemBody(SongCursor& track, uint8_t status);

// The rest of the event, leaving the cursor behind it. All of its bytes must
// be there, and a tempo's three bytes whatever its length says. The data
// bytes of the other system messages are passed over unread.
inline TrackEvent ReadBody(SongCursor& track, uint8_t status) {
  if (status >= 0xF0) return ReadSystemBody(track, status);
  TrackEvent e;
  e.status = status;
  e.data[0] = track.Byte();
  if (midi::ChannelDataBytes(status) == 2) e.data[1] = track.Byte();
  return e;
}

// Reads a note on, note off or key pressure message, the bulk of most songs,
// if one is at the cursor, as ReadEvent would: true when it did.
inline bool ReadNote(SongCursor& track, uint8_t& running) {
  const uint8_t b = track.Peek();
  const uint8_t status = b < 0x80 ? running : b;
  if (status < 0x80 || status >= 0xB0) return false;
  if (b >= 0x80) {
    track.Skip(1);
    running = b;
  }
  track.Take(2);
  return true;
}

inline TrackEvent ReadEvent(SongCursor& track, uint8_t& running) {
  const uint8_t status = ReadStatus(track, running);
  return ReadBody(track, status);
}

}  // namespace Mdl_Midi
