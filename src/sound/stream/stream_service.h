// The stream operations as an object a player is handed, so that whoever
// plays says which service it plays through: the process's own (Streams()),
// or in tests one that refuses a step. The service itself stays one per
// process, as an operating system's is.
//
// Threads: as the operations it forwards to (midi_stream.h): the engine's thread.
#pragma once

#include "sound/stream/midi_stream.h"

namespace midi {

class StreamService {
 public:
  virtual ~StreamService() = default;

  virtual MMRESULT midiOutGetDevCapsA(uint32_t uDeviceID, MIDIOUTCAPSA* pmoc, uint32_t cbmoc) {
    return midi::midiOutGetDevCapsA(uDeviceID, pmoc, cbmoc);
  }

  virtual MMRESULT midiStreamOpen(HMIDISTRM* phms, uint32_t* puDeviceID, uint32_t cMidi,
                                  MidiCallback dwCallback, uintptr_t dwInstance,
                                  uint32_t fdwOpen) {
    return midi::midiStreamOpen(phms, puDeviceID, cMidi, dwCallback, dwInstance, fdwOpen);
  }
  virtual MMRESULT midiStreamProperty(HMIDISTRM hms, void* lppropdata, uint32_t dwProperty) {
    return midi::midiStreamProperty(hms, lppropdata, dwProperty);
  }
  virtual MMRESULT midiOutPrepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
    return midi::midiOutPrepareHeader(hms, pmh, cbmh);
  }
  virtual MMRESULT midiStreamOut(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
    return midi::midiStreamOut(hms, pmh, cbmh);
  }
  virtual MMRESULT midiStreamRestart(HMIDISTRM hms) { return midi::midiStreamRestart(hms); }
  virtual MMRESULT midiStreamPause(HMIDISTRM hms) { return midi::midiStreamPause(hms); }
  virtual MMRESULT midiStreamPosition(HMIDISTRM hms, MMTIME* lpmmt, uint32_t cbmmt) {
    return midi::midiStreamPosition(hms, lpmmt, cbmmt);
  }
  virtual MMRESULT midiStreamStop(HMIDISTRM hms) { return midi::midiStreamStop(hms); }
  virtual MMRESULT midiOutUnprepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
    return midi::midiOutUnprepareHeader(hms, pmh, cbmh);
  }
  virtual MMRESULT midiStreamClose(HMIDISTRM hms) { return midi::midiStreamClose(hms); }
};

// The process's service. It holds no state of its own: the device table,
// the clock and the open streams are the service's (output_device.h).
inline StreamService& Streams() {
  static StreamService service;
  return service;
}

}  // namespace midi
