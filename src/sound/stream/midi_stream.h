// The MIDI stream service: the operations the engine plays through, with the
// names, arguments and result codes the player was written against.
//
// Threads: every operation is called from the engine's thread. Each open
// stream has a scheduler thread of its own that sends messages to the device;
// its buffer-done notifications are handed to the engine's thread through the
// NotifyQueue (see notify_queue.h), so the callback never runs concurrently
// with the engine.
#pragma once

#include <cstdint>

namespace midi {

using MMRESULT = uint32_t;
using HMIDISTRM = uint32_t;  // 0 is never a valid handle; handles are never reused

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MIDIERR_UNPREPARED = 64;
constexpr MMRESULT MIDIERR_STILLPLAYING = 65;

constexpr uint32_t MIDI_MAPPER = 0xFFFFFFFFu;  // device id -1
constexpr uint32_t CALLBACK_FUNCTION = 0x30000;
constexpr uint32_t MOM_DONE = 969;
// MOM_DONE's dwParam2 for a buffer handed back before its events have all
// played (BufferReturn::WhenTaken); 0 otherwise.
constexpr uintptr_t kReturnedWhenTaken = 1;

constexpr uint32_t MIDIPROP_SET = 0x80000000u;
constexpr uint32_t MIDIPROP_GET = 0x40000000u;
constexpr uint32_t MIDIPROP_TIMEDIV = 0x00000001u;
constexpr uint32_t MIDIPROP_TEMPO = 0x00000002u;
// Ours, not the system's: the player's tempo rate (MIDIPROPRATE). Every tempo
// a stream is given, by an event or the tempo property, is taken as worked
// out for the rate set then; a new rate rescales the tempo in force and the
// tempo events handed over already, and speeds up SMPTE time as well.
constexpr uint32_t MIDIPROP_RATE = 0x00000004u;
// Ours too: semitones the notes sent from now on are moved by (channel 10
// excepted), kMinTranspose..kMaxTranspose; a note sounding keeps the key it
// started on, and one moved out of 0..127 is not sent, on or off.
constexpr uint32_t MIDIPROP_TRANSPOSE = 0x00000008u;
constexpr int32_t kMinTranspose = -127;
constexpr int32_t kMaxTranspose = 127;

constexpr uint32_t MHDR_DONE = 1;
constexpr uint32_t MHDR_PREPARED = 2;
constexpr uint32_t MHDR_INQUEUE = 4;

// Event types in the top byte of a MIDIEVENT's event word.
constexpr uint32_t MEVT_SHORTMSG = 0x00;
constexpr uint32_t MEVT_TEMPO = 0x01;
constexpr uint32_t MEVT_NOP = 0x02;
constexpr uint32_t MEVT_LONGMSG = 0x80;
// Parameters that are text about the stream, sent to no device as a message;
// a device that keeps a record of what it is sent may note it there.
constexpr uint32_t MEVT_COMMENT = 0x82;
constexpr uint32_t MEVT_F_LONG = 0x80000000u;

// The stream header the player hands over by address: 13 words in the
// player's terms, always passed with the size kStreamHdrSize.
struct MIDIHDR {
  uint8_t* lpData = nullptr;  // borrowed: the player's stream buffer
  uint32_t dwBufferLength = 0;
  uint32_t dwBytesRecorded = 0;
  uintptr_t dwUser = 0;
  uint32_t dwFlags = 0;
  MIDIHDR* lpNext = nullptr;  // service's own
  uintptr_t reserved = 0;     // service's own
  uint32_t dwOffset = 0;      // service's own
  uintptr_t dwReserved[5] = {};
};
constexpr uint32_t kStreamHdrSize = 52;

constexpr uint32_t MAXPNAMELEN = 32;
// wTechnology: an output port, which keeps the state streams leave it in, or
// a software synthesizer, reset for each stream. The mapper reports the
// technology of the device it plays through.
constexpr uint16_t MOD_MIDIPORT = 1;
constexpr uint16_t MOD_SWSYNTH = 7;
struct MIDIOUTCAPSA {
  uint16_t wMid = 0;
  uint16_t wPid = 0;
  uint32_t vDriverVersion = 0;
  char szPname[MAXPNAMELEN] = {};  // NUL-ended, at most 31 bytes of name
  uint16_t wTechnology = 0;
  uint16_t wVoices = 0;
  uint16_t wNotes = 0;
  uint16_t wChannelMask = 0;
  uint32_t dwSupport = 0;
};
constexpr uint32_t kOutCapsSize = 52;
static_assert(sizeof(MIDIOUTCAPSA) == kOutCapsSize);

struct MIDIPROPTEMPO {
  uint32_t cbStruct = 8;
  uint32_t dwTempo = 0;
};
struct MIDIPROPTIMEDIV {
  uint32_t cbStruct = 8;
  uint32_t dwTimeDiv = 0;
};
struct MIDIPROPRATE {
  uint32_t cbStruct = 8;
  float rate = 1;  // 1 = the song's own tempo; positive and finite
};
struct MIDIPROPTRANSPOSE {
  uint32_t cbStruct = 8;
  int32_t semitones = 0;
};

// A position as midiStreamPosition reports it: the caller asks for a format
// in wType; one the stream does not keep is answered in milliseconds.
constexpr uint32_t TIME_MS = 0x0001;
constexpr uint32_t TIME_TICKS = 0x0020;
struct MMTIME {
  uint32_t wType = TIME_MS;
  union {
    uint32_t ms;
    uint32_t ticks;
    uint8_t other[8];  // the formats we do not offer (samples, bytes, SMPTE, song pointer)
  } u = {};
};
constexpr uint32_t kMmTimeSize = 12;
static_assert(sizeof(MMTIME) == kMmTimeSize);

// The stream's notification procedure: handle, message, instance data, two
// message parameters.
using MidiCallback = void (*)(HMIDISTRM hms, uint32_t wMsg, uintptr_t dwInstance,
                              uintptr_t dwParam1, uintptr_t dwParam2);

uint32_t midiOutGetNumDevs();
MMRESULT midiOutGetDevCapsA(uint32_t uDeviceID, MIDIOUTCAPSA* pmoc, uint32_t cbmoc);

MMRESULT midiStreamOpen(HMIDISTRM* phms, uint32_t* puDeviceID, uint32_t cMidi,
                        MidiCallback dwCallback, uintptr_t dwInstance, uint32_t fdwOpen);
MMRESULT midiStreamProperty(HMIDISTRM hms, void* lppropdata, uint32_t dwProperty);
MMRESULT midiOutPrepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh);
MMRESULT midiStreamOut(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh);
// Starts a stream's clock, or resumes a paused stream at the tick where it
// stood, its timeline shifted by the pause.
MMRESULT midiStreamRestart(HMIDISTRM hms);
// Holds the clock: the notes sounding get note-offs and sustain off as at a
// stop, the buffers handed over stay. Nothing happens on a paused stream.
MMRESULT midiStreamPause(HMIDISTRM hms);
// Ticks or milliseconds since the stream started, as its clock counts them
// (so without the time paused); 0 after a stop.
MMRESULT midiStreamPosition(HMIDISTRM hms, MMTIME* lpmmt, uint32_t cbmmt);
MMRESULT midiStreamStop(HMIDISTRM hms);
MMRESULT midiOutUnprepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh);
MMRESULT midiStreamClose(HMIDISTRM hms);

}  // namespace midi
