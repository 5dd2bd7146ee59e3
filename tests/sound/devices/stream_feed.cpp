/*
 * Opens a MIDI stream on one device, hands it a track as a single prepared buffer and tears it
 * down again. The handle, zero when nothing is open, tells close() whether there is work left.
 */
#include "stream_feed.h"

#include "sound/stream/notify_queue.h"
#include "sound/stream/output_device.h"

namespace devtest {
namespace {

class DropQueue final : public midi::NotifyQueue {
 public:
  void post(std::function<void()>) override {}
};

void Ignore(midi::HMIDISTRM, uint32_t, uintptr_t, uintptr_t, uintptr_t) {}

}  // namespace

StreamFeed::StreamFeed() {
  // Static, so the pointer handed over outlives this feed.
  static DropQueue queue;
  midi::SetNotifyQueue(&queue);
  midi::SetClockMode(midi::ClockMode::Real);
}

StreamFeed::~StreamFeed() { close(); }

midi::MMRESULT StreamFeed::open(uint32_t deviceId) {
  const midi::MMRESULT r =
      midi::midiStreamOpen(&handle_, &deviceId, 1, Ignore, 0, midi::CALLBACK_FUNCTION);
  if (r != midi::MMSYSERR_NOERROR) handle_ = 0;
  return r;
}

void StreamFeed::queue(const std::vector<TrackEvent>& track) {
  midi::MIDIPROPTIMEDIV division{8, kDivision};
  midi::midiStreamProperty(handle_, &division, midi::MIDIPROP_SET | midi::MIDIPROP_TIMEDIV);
  // Members, not locals: the stream reads both after this returns, so queueing again mid-play
  // would overwrite them.
  buffer_ = StreamBuffer(track);
  header_ = {};
  header_.lpData = buffer_.data();
  header_.dwBufferLength = static_cast<uint32_t>(buffer_.size());
  header_.dwBytesRecorded = header_.dwBufferLength;
  midi::midiOutPrepareHeader(handle_, &header_, midi::kStreamHdrSize);
  midi::midiStreamOut(handle_, &header_, midi::kStreamHdrSize);
}

void StreamFeed::start() { midi::midiStreamRestart(handle_); }

void StreamFeed::close() {
  if (!handle_) return;
  // Stopping first makes the stream give the buffer back; a header still queued cannot be
  // unprepared.
  midi::midiStreamStop(handle_);
  midi::midiOutUnprepareHeader(handle_, &header_, midi::kStreamHdrSize);
  midi::midiStreamClose(handle_);
  handle_ = 0;
}

}  // namespace devtest
