// One open stream: its device, the events it has been handed, its timeline,
// and the scheduler thread that sends each event when it is due.
//
// Threads: every public method except now() runs on the engine's thread.
// run() is the scheduler thread; on the synchronous clock there is none, and
// the engine's thread sends inside the call that woke the scheduler. The
// queue, the timeline, the key shift, the note tracker and every device call are guarded by
// mutex_, so a stop never meets a send half done. now() reads atomics only,
// so a device may call it from send().
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "sound/stream/event_queue.h"
#include "sound/stream/key_shift.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/note_tracker.h"
#include "sound/stream/notify_queue.h"
#include "sound/stream/output_device.h"
#include "sound/stream/stream_clock.h"
#include "sound/stream/timeline.h"

namespace midi {

class Stream final : public StreamClock {
 public:
  Stream(HMIDISTRM handle, std::unique_ptr<OutputDevice> device, ClockMode clock,
         BufferReturn bufferReturn, std::shared_ptr<NotifyQueue> notify, MidiCallback callback,
         uintptr_t instance);
  ~Stream() override;
  Stream(const Stream&) = delete;
  Stream& operator=(const Stream&) = delete;

  // Hands the device its clock, opens it and starts the scheduler thread
  // (unless the clock is synchronous).
  bool open(std::string& error);
  // Stops if needed, ends the scheduler thread and closes the device.
  void close();

  MMRESULT out(MIDIHDR* header);
  // Starts the clock, or resumes a paused stream where it stood.
  void restart();
  // Holds the clock where the stream has got to and silences what sounds;
  // what is queued stays.
  void pause();
  void stop();
  void setTempo(uint32_t microsPerQuarter);
  bool setDivision(uint32_t division);
  // The player's tempo rate: it reaches the tempo in force and the tempo
  // events handed over already (see Timeline::setRate).
  bool setRate(float rate);
  // Semitones the notes sent from now on are moved by (see KeyShift).
  bool setTranspose(int32_t semitones);
  uint32_t tempo() const;
  uint32_t division() const;
  float rate() const;
  int32_t transpose() const;
  // Where the stream's own clock stands: its time and the whole tick reached.
  TimelinePoint position() const;
  bool isQueued(const MIDIHDR* header) const;
  // The dwInstance it was opened with.
  uintptr_t instance() const { return instance_; }

  // The posted MOM_DONE, on the engine's thread.
  void finishBuffer(MIDIHDR* header, bool taken);

  StreamNanos now() const override;

 private:
  using Lock = std::unique_lock<std::mutex>;

  void run();
  // Sends everything queued at once, as the virtual clocks do.
  void sendAllLocked();
  void endScheduler();
  // Sends the queued events due by limit.
  void sendDueBy(StreamNanos limit);
  // On the synchronous clock, running, with nothing queued: sends a buffer
  // handed over without queueing its events.
  void sendAtOnce(MIDIHDR* header);
  void dispatch(const QueuedEvent& e, StreamNanos due, const uint8_t* longBytes);
  // Hands back the buffers whose last event is due by limit.
  void finishDueBuffers(StreamNanos limit);
  // Hands back the taken buffers once the queue ends within kFillAhead.
  void handBackTaken();
  // When the scheduler must look again: the next event's hand-over or the
  // next buffer's end, whichever comes first; INT64_MAX for neither.
  StreamNanos nextWake() const;
  void postDone(MIDIHDR* header, bool taken = false);
  void stopLocked();
  void releaseNotesLocked(StreamNanos at);
  void checkDeviceLocked();
  TimelinePoint positionLocked() const;
  StreamNanos elapsed() const;
  void wakeScheduler(Lock& lock);

  const HMIDISTRM handle_;
  const std::unique_ptr<OutputDevice> device_;  // owned
  const ClockMode clock_;
  const bool returnWhenTaken_;  // BufferReturn::WhenTaken on the real clock
  const std::shared_ptr<NotifyQueue> notify_;   // owned, or borrowed through an empty owner
  const MidiCallback callback_;
  const uintptr_t instance_;
  StreamNanos lookahead_ = 0;  // set by open(), before the scheduler starts
  std::thread scheduler_;

  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool quit_ = false;
  bool running_ = false;
  bool lost_ = false;  // the device has failed: nothing more is sent or handed back
  EventQueue queue_;
  std::vector<MIDIHDR*> queuedHeaders_;  // borrowed; order of hand-over
  // Buffers whose events have all been sent, each with the due time of its
  // last: a device that takes messages early has not played them yet, and a
  // buffer handed back is a song's end to the engine.
  struct SentBuffer {
    StreamNanos due;
    MIDIHDR* header;
  };
  std::deque<SentBuffer> sentBuffers_;
  // Returned when taken: buffers taken into the queue and not yet handed
  // back, oldest first. They go back once the queue reaches no further than
  // kFillAhead beyond the clock; their BufferDone markers, handed back
  // early, are passed over.
  static constexpr StreamNanos kFillAhead = 50'000'000;
  std::deque<MIDIHDR*> takenHeaders_;      // borrowed
  std::deque<MIDIHDR*> handedBackEarly_;   // borrowed; their markers still queued
  int64_t handedTicks_ = 0;  // sum of the delta times handed over since the restart
  Timeline timeline_;
  KeyShift keyShift_;  // ahead of notes_, which hears the keys as they went out
  NoteTracker notes_;
  int64_t lastTick_ = 0;     // the last event sent
  StreamNanos lastDue_ = 0;

  TimelinePoint held_;  // where the clock stands while it does not run

  static constexpr int64_t kPaused = INT64_MIN;
  // Real clock: steady-clock nanoseconds at stream time 0, later by each pause.
  std::atomic<int64_t> origin_{kPaused};
  std::atomic<StreamNanos> heldNow_{0};  // held_.time, for now()
  std::atomic<StreamNanos> virtualNow_{0};
};

}  // namespace midi
