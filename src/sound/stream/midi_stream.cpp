// The operations of the stream service: argument checks, the device table,
// the clock setting and the table of open streams. The streams do the rest.
//
// Threads: every operation runs on the engine's thread, and so does
// DeliverBufferDone, the call each stream posts through its notify queue. The
// locks below only keep the tables consistent should a test call in from
// elsewhere; no scheduler thread takes them.
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>

#include "sound/stream/event_log_device.h"
#include "sound/stream/service_internal.h"
#include "sound/stream/stream.h"

namespace midi {

namespace {

constexpr uint32_t CALLBACK_NULL = 0;

// What the setters below store and midiStreamOpen reads, each access under mutex. The clock and
// buffer return modes are read once per open, so a change reaches only streams opened afterwards.
struct Settings {
  std::mutex mutex;
  DeviceTable table = DefaultDeviceTable();
  ClockMode clock = ClockMode::Real;
  BufferReturn bufferReturn = BufferReturn::WhenPlayed;
  void (*deviceLost)(uint32_t, uintptr_t) = nullptr;
  // Why the latest midiStreamOpen failed, as OpenFails worded it; empty after a success or a
  // refusal over arguments, flags or device id.
  std::string lastOpenError;
};

// Built on the first call, which is also when DefaultDeviceTable runs; the language makes that
// initialization happen once even with several threads.
Settings& TheSettings() {
  static Settings settings;
  return settings;
}

struct OpenStreams {
  std::mutex mutex;
  std::map<HMIDISTRM, std::shared_ptr<Stream>> byHandle;
  HMIDISTRM lastHandle = 0;  // handles count up and are never reused
};

OpenStreams& TheStreams() {
  static OpenStreams streams;
  return streams;
}

// Hands out a shared_ptr, so a stream that is closed while an operation still uses it lives until
// that operation returns. Null for a handle not in the table.
std::shared_ptr<Stream> Find(HMIDISTRM handle) {
  OpenStreams& streams = TheStreams();
  std::lock_guard lock(streams.mutex);
  auto it = streams.byHandle.find(handle);
  return it == streams.byHandle.end() ? nullptr : it->second;
}

// The entry a device id opens, with the name it is listed under.
struct ResolvedDevice {
  std::string name;
  DeviceEntry entry;
};

// Copies the entry out while the lock is held, so a later SetDeviceTable cannot pull it from under
// the caller.
std::optional<ResolvedDevice> Resolve(uint32_t id) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  const DeviceTable& table = settings.table;
  if (id == MIDI_MAPPER) {
    // A target past the end, as with an empty table, means the mapper has no device. Otherwise the
    // result pairs the mapper's own name with the target's entry.
    if (table.mapperTarget >= table.devices.size()) return std::nullopt;
    return ResolvedDevice{table.mapperName, table.devices[table.mapperTarget]};
  }
  if (id >= table.devices.size()) return std::nullopt;
  return ResolvedDevice{table.devices[id].name, table.devices[id]};
}

// Copies name into a field of MAXPNAMELEN bytes: at most 31 bytes, cut
// before a UTF-8 character that would not fit whole, NUL-ended.
void CopyDeviceName(const std::string& name, char (&field)[MAXPNAMELEN]) {
  // Stops at a NUL inside the name, so nothing behind it is copied.
  const size_t length = strnlen(name.c_str(), name.size());
  // For a 40-byte name cut starts at 31. If a two-byte character sits at bytes 30 and 31, name[31]
  // is a continuation byte, so cut steps back to 30 and the character is left out whole. A name of
  // 31 bytes or fewer has cut equal to length and skips the loop.
  size_t cut = std::min<size_t>(length, MAXPNAMELEN - 1);
  while (cut > 0 && cut < length && (static_cast<uint8_t>(name[cut]) & 0xC0) == 0x80) --cut;
  std::memcpy(field, name.data(), cut);
  // cut is at most 31, so at least one zero byte is written and the field ends in NUL.
  std::memset(field + cut, 0, MAXPNAMELEN - cut);
}

void KeepOpenError(std::string text) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.lastOpenError = std::move(text);
}

MMRESULT OpenFails(MMRESULT code, const std::string& why) {
  std::fprintf(stderr, "midi::midiStreamOpen: %s\n", why.c_str());
  KeepOpenError(why);
  return code;
}

// The size is checked against the constant 52, not sizeof(MIDIHDR): 13 words of 4 bytes make 52,
// but with 8-byte pointers the struct is larger while callers still pass 52.
bool ValidHeader(const MIDIHDR* header, uint32_t size) {
  return header != nullptr && size == kStreamHdrSize;
}

// The default case is the time division. It relies on midiStreamProperty having refused every
// other property first.
MMRESULT SetProperty(Stream& stream, uint32_t which, uint32_t value) {
  bool ok = true;
  switch (which) {
    case MIDIPROP_TEMPO:
      stream.setTempo(value);
      break;
    case MIDIPROP_RATE:
      // The record's 32 bits are the float itself: a rate of 1 arrives as 0x3F800000, which a
      // numeric conversion would turn into 1065353216.
      ok = stream.setRate(std::bit_cast<float>(value));
      break;
    case MIDIPROP_TRANSPOSE:
      ok = stream.setTranspose(std::bit_cast<int32_t>(value));
      break;
    default:
      ok = stream.setDivision(value);
  }
  return ok ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

uint32_t GetProperty(const Stream& stream, uint32_t which) {
  switch (which) {
    case MIDIPROP_TEMPO:
      return stream.tempo();
    case MIDIPROP_RATE:
      return std::bit_cast<uint32_t>(stream.rate());
    case MIDIPROP_TRANSPOSE:
      return std::bit_cast<uint32_t>(stream.transpose());
    default:
      return stream.division();
  }
}

}  // namespace

// Open streams own the output device they were created with, so only later lookups see the new
// table.
void SetDeviceTable(DeviceTable table) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.table = std::move(table);
}

void SetClockMode(ClockMode mode) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.clock = mode;
}

void SetBufferReturn(BufferReturn mode) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.bufferReturn = mode;
}

uint32_t midiOutGetNumDevs() {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  return static_cast<uint32_t>(settings.table.devices.size());
}

MMRESULT midiOutGetDevCapsA(uint32_t uDeviceID, MIDIOUTCAPSA* pmoc, uint32_t cbmoc) {
  if (pmoc == nullptr) return MMSYSERR_INVALPARAM;
  const std::optional<ResolvedDevice> device = Resolve(uDeviceID);
  if (!device) return MMSYSERR_BADDEVICEID;
  MIDIOUTCAPSA caps;
  caps.vDriverVersion = 0x0100;
  caps.wChannelMask = 0xFFFF;
  // Through MIDI_MAPPER this is the target device's entry, so the mapper reports the target's
  // technology.
  caps.wTechnology = device->entry.resetsPerStream ? MOD_SWSYNTH : MOD_MIDIPORT;
  CopyDeviceName(device->name, caps.szPname);
  // A smaller cbmoc gets just the front of the record, and a larger one gets 52 bytes with the
  // rest left untouched.
  std::memcpy(pmoc, &caps, std::min<uint32_t>(cbmoc, kOutCapsSize));
  return MMSYSERR_NOERROR;
}

std::string DeviceFullName(uint32_t id) {
  const std::optional<ResolvedDevice> device = Resolve(id);
  return device ? device->name : std::string();
}

std::string LastOpenError() {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  return settings.lastOpenError;
}

MMRESULT midiStreamOpen(HMIDISTRM* phms, uint32_t* puDeviceID, uint32_t cMidi,
                        MidiCallback dwCallback, uintptr_t dwInstance, uint32_t fdwOpen) {
  // Cleared before any check, so that LastOpenError does not report the failure of an earlier
  // open.
  KeepOpenError({});
  if (phms == nullptr || puDeviceID == nullptr || cMidi != 1) return MMSYSERR_INVALPARAM;
  if (fdwOpen != CALLBACK_FUNCTION && fdwOpen != CALLBACK_NULL) return MMSYSERR_INVALFLAG;
  std::optional<ResolvedDevice> device = Resolve(*puDeviceID);
  if (!device) return MMSYSERR_BADDEVICEID;
  // Looked up before the device is created, so an open without a queue does not touch the output.
  std::shared_ptr<NotifyQueue> notify = CurrentNotifyQueue();
  if (!notify) {
    return OpenFails(MMSYSERR_ERROR,
                     "no notify queue: call SetNotifyQueue or UseQtEventLoop, "
                     "or create the Qt application first");
  }
  // An entry with no create function is treated like one whose create returns null.
  std::unique_ptr<OutputDevice> output = device->entry.create ? device->entry.create() : nullptr;
  if (!output) return OpenFails(MMSYSERR_ERROR, device->name + ": the device could not be created");
  ClockMode clock;
  BufferReturn bufferReturn;
  {
    // Both modes are copied out in one locked step, and the lock is gone before the stream is
    // built and opened.
    Settings& settings = TheSettings();
    std::lock_guard lock(settings.mutex);
    clock = settings.clock;
    bufferReturn = settings.bufferReturn;
  }
  OpenStreams& streams = TheStreams();
  HMIDISTRM handle;
  {
    std::lock_guard lock(streams.mutex);
    // Counting up before use makes the first handle 1, which keeps 0 invalid. The stream needs its
    // handle at construction, so a failed open uses one up: if 3 fails, the next open gets 4.
    handle = ++streams.lastHandle;
  }
  auto stream = std::make_shared<Stream>(handle, std::move(output), clock, bufferReturn,
                                         std::move(notify),
                                         fdwOpen == CALLBACK_FUNCTION ? dwCallback : nullptr,
                                         dwInstance);
  std::string error;
  // The stream is not in the table yet, so on failure returning drops its last reference here, and
  // the caller's handle variable is left as it was.
  if (!stream->open(error)) return OpenFails(MMSYSERR_ERROR, device->name + ": " + error);
  {
    std::lock_guard lock(streams.mutex);
    streams.byHandle.emplace(handle, std::move(stream));
  }
  *phms = handle;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamProperty(HMIDISTRM hms, void* lppropdata, uint32_t dwProperty) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  const bool set = (dwProperty & MIDIPROP_SET) != 0;
  const bool get = (dwProperty & MIDIPROP_GET) != 0;
  const uint32_t which = dwProperty & ~(MIDIPROP_SET | MIDIPROP_GET);
  const bool known = which == MIDIPROP_TEMPO || which == MIDIPROP_TIMEDIV ||
                     which == MIDIPROP_RATE || which == MIDIPROP_TRANSPOSE;
  // set == get refuses a request with both flags as well as one with neither. which must be a
  // single property: tempo and rate together give 6, which matches none.
  if (set == get || !known) return MMSYSERR_INVALFLAG;
  if (lppropdata == nullptr) return MMSYSERR_INVALPARAM;
  // Every property record is {cbStruct, a 32-bit value}.
  MIDIPROPTEMPO record;
  // Copied bytewise, so the caller's pointer needs no particular alignment or record type.
  std::memcpy(&record, lppropdata, sizeof record);
  // The caller must fill in cbStruct with 8 for a get as well as for a set.
  if (record.cbStruct != sizeof record) return MMSYSERR_INVALPARAM;
  if (set) return SetProperty(*stream, which, record.dwTempo);
  record.dwTempo = GetProperty(*stream, which);
  std::memcpy(lppropdata, &record, sizeof record);
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutPrepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
  if (!Find(hms)) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pmh, cbmh) || pmh->lpData == nullptr) return MMSYSERR_INVALPARAM;
  pmh->dwFlags |= MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiOutUnprepareHeader(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  // A header the stream still holds keeps its prepared flag, and the caller has to try again once
  // it is done.
  if (stream->isQueued(pmh)) return MIDIERR_STILLPLAYING;
  pmh->dwFlags &= ~MHDR_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamOut(HMIDISTRM hms, MIDIHDR* pmh, uint32_t cbmh) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!ValidHeader(pmh, cbmh)) return MMSYSERR_INVALPARAM;
  if ((pmh->dwFlags & MHDR_PREPARED) == 0) return MIDIERR_UNPREPARED;
  // A null lpData passes only with no bytes recorded.
  if (pmh->dwBytesRecorded > pmh->dwBufferLength ||
      (pmh->lpData == nullptr && pmh->dwBytesRecorded != 0))
    return MMSYSERR_INVALPARAM;
  return stream->out(pmh);
}

MMRESULT midiStreamRestart(HMIDISTRM hms) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->restart();
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamPause(HMIDISTRM hms) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->pause();
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamPosition(HMIDISTRM hms, MMTIME* lpmmt, uint32_t cbmmt) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (lpmmt == nullptr || cbmmt != kMmTimeSize) return MMSYSERR_INVALPARAM;
  const TimelinePoint at = stream->position();
  // Both fields are 32 bits wide and wrap as the system's own do.
  if (lpmmt->wType == TIME_TICKS) {
    // Narrowing from int64_t wraps modulo 2^32, so tick 4294967297 reads as 1.
    lpmmt->u.ticks = static_cast<uint32_t>(static_cast<int64_t>(at.tick));
  } else {
    // Written back so that a caller who asked for another format can tell it got milliseconds.
    lpmmt->wType = TIME_MS;
    // The stream's time is in nanoseconds: 2,500,000,000 gives 2500 ms.
    lpmmt->u.ms = static_cast<uint32_t>(at.time / 1'000'000);
  }
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamStop(HMIDISTRM hms) {
  const std::shared_ptr<Stream> stream = Find(hms);
  if (!stream) return MMSYSERR_INVALHANDLE;
  stream->stop();
  return MMSYSERR_NOERROR;
}

MMRESULT midiStreamClose(HMIDISTRM hms) {
  std::shared_ptr<Stream> stream;
  {
    OpenStreams& streams = TheStreams();
    std::lock_guard lock(streams.mutex);
    auto it = streams.byHandle.find(hms);
    if (it == streams.byHandle.end()) return MMSYSERR_INVALHANDLE;
    // Out of the table before close() runs: from here on Find misses the handle, so a buffer-done
    // call delivered later is dropped.
    stream = std::move(it->second);
    streams.byHandle.erase(it);
  }
  // The table's lock is released by now. The mutex is not recursive, so a stream lookup made from
  // within close() would otherwise deadlock.
  stream->close();
  return MMSYSERR_NOERROR;
}

void DeliverBufferDone(HMIDISTRM handle, MIDIHDR* header, bool taken) {
  // Looks the stream up by handle because the call was posted earlier and the stream may have been
  // closed since. As handles are not reused, a late call cannot reach another stream.
  if (const std::shared_ptr<Stream> stream = Find(handle)) stream->finishBuffer(header, taken);
}

void SetDeviceLostHandler(void (*handler)(uint32_t, uintptr_t)) {
  Settings& settings = TheSettings();
  std::lock_guard lock(settings.mutex);
  settings.deviceLost = handler;
}

void DeliverDeviceLost(HMIDISTRM handle) {
  void (*handler)(uint32_t, uintptr_t) = nullptr;
  {
    Settings& settings = TheSettings();
    std::lock_guard lock(settings.mutex);
    // Copied out so that the handler runs without the lock and may itself call
    // SetDeviceLostHandler.
    handler = settings.deviceLost;
  }
  const std::shared_ptr<Stream> stream = Find(handle);
  // For a stream already closed there is neither a log line nor a handler call.
  if (!stream) return;
  std::fprintf(stderr,
               "midi::DeliverDeviceLost: the output device of stream %u has gone; playback stops\n",
               handle);
  if (handler) handler(handle, stream->instance());
}

}  // namespace midi
