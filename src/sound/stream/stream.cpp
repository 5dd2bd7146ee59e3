// Threads: the public methods on the engine's thread, run() on the stream's
// scheduler thread; what they share is guarded by the stream's mutex.
#include "sound/stream/stream.h"

#include <algorithm>
#include <chrono>
#include <cmath>

#include <sys/prctl.h>

#include "sound/stream/service_internal.h"

namespace midi {

namespace {

int64_t SteadyNanos() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

Stream::Stream(HMIDISTRM handle, std::unique_ptr<OutputDevice> device, ClockMode clock,
               BufferReturn bufferReturn, std::shared_ptr<NotifyQueue> notify,
               MidiCallback callback, uintptr_t instance)
    : handle_(handle),
      device_(std::move(device)),
      clock_(clock),
      returnWhenTaken_(clock == ClockMode::Real && bufferReturn == BufferReturn::WhenTaken),
      notify_(std::move(notify)),
      callback_(callback),
      instance_(instance) {
  queuedHeaders_.reserve(8);
}

Stream::~Stream() {
  if (scheduler_.joinable()) endScheduler();
}

bool Stream::open(std::string& error) {
  if (auto* clocked = dynamic_cast<ClockedDevice*>(device_.get())) clocked->attachClock(this);
  if (!device_->open(error)) return false;
  lookahead_ = device_->lookahead();
  if (clock_ != ClockMode::Synchronous) scheduler_ = std::thread([this] { run(); });
  return true;
}

void Stream::close() {
  {
    std::lock_guard lock(mutex_);
    if (running_ || !queuedHeaders_.empty()) stopLocked();
  }
  if (scheduler_.joinable()) endScheduler();
  device_->close();
}

void Stream::endScheduler() {
  {
    std::lock_guard lock(mutex_);
    quit_ = true;
  }
  wake_.notify_one();
  scheduler_.join();
}

MMRESULT Stream::out(MIDIHDR* header) {
  Lock lock(mutex_);
  if (std::find(queuedHeaders_.begin(), queuedHeaders_.end(), header) != queuedHeaders_.end())
    return MIDIERR_STILLPLAYING;
  header->dwFlags = (header->dwFlags & ~MHDR_DONE) | MHDR_INQUEUE;
  queuedHeaders_.push_back(header);
  if (lost_) return MMSYSERR_NOERROR;  // kept until a stop hands it back
  if (clock_ == ClockMode::Synchronous && running_ && queue_.empty()) {
    sendAtOnce(header);
  } else {
    queue_.append(header->lpData, header->dwBytesRecorded, handedTicks_, header, timeline_.rate());
  }
  // An empty buffer comes back once all before it has played: a song's end.
  if (returnWhenTaken_ && header->dwBytesRecorded >= kRecordSize) {
    takenHeaders_.push_back(header);
    handBackTaken();
  }
  wakeScheduler(lock);
  return MMSYSERR_NOERROR;
}

// What sendAllLocked would send of the buffer once queued, straight from it;
// wakeScheduler then flushes and hands the buffer back as for a queued one.
void Stream::sendAtOnce(MIDIHDR* header) {
  ReadRecords(header->lpData, header->dwBytesRecorded, handedTicks_, header, timeline_.rate(),
              [this](const QueuedEvent& e, const uint8_t* bytes) {
                dispatch(e, timeline_.due(e.tick), bytes);
              });
}

void Stream::restart() {
  Lock lock(mutex_);
  if (running_) return;
  running_ = true;
  // The time spent paused is no stream time: the timeline moves on by it.
  origin_.store(SteadyNanos() - held_.time, std::memory_order_release);
  wakeScheduler(lock);
}

// The clock stops where the stream has got to: on the real clock that is
// after the last message handed over ahead of its time, so that none is lost
// and the resume needs to send nothing again. The device hears the pause up
// to its lookahead late.
void Stream::pause() {
  Lock lock(mutex_);
  if (!running_) return;
  held_ = positionLocked();
  releaseNotesLocked(held_.time);
  running_ = false;
  heldNow_.store(held_.time, std::memory_order_relaxed);
  origin_.store(kPaused, std::memory_order_release);
  virtualNow_.store(held_.time, std::memory_order_relaxed);
  wakeScheduler(lock);
}

void Stream::stop() {
  Lock lock(mutex_);
  stopLocked();
  wakeScheduler(lock);
}

// Silences what the stream left sounding, hands back every queued buffer and
// goes back to paused at time 0, tick 0. The scheduler cannot be mid-send: it
// sends only while holding the mutex that the caller holds now.
void Stream::stopLocked() {
  releaseNotesLocked(now());
  for (MIDIHDR* header : queuedHeaders_) {
    header->dwFlags = (header->dwFlags | MHDR_DONE) & ~MHDR_INQUEUE;
    postDone(header);
  }
  queuedHeaders_.clear();
  sentBuffers_.clear();
  takenHeaders_.clear();
  handedBackEarly_.clear();
  queue_.clear();
  running_ = false;
  handedTicks_ = 0;
  lastTick_ = 0;
  lastDue_ = 0;
  timeline_.rewind();
  held_ = {};
  heldNow_.store(0, std::memory_order_relaxed);
  origin_.store(kPaused, std::memory_order_release);
  virtualNow_.store(0, std::memory_order_relaxed);
}

void Stream::releaseNotesLocked(StreamNanos at) {
  notes_.release([&](const uint8_t* bytes, size_t size) { device_->send(at, bytes, size); });
  keyShift_.clear();
  device_->flush();
  device_->silence(at);
}

void Stream::setTempo(uint32_t microsPerQuarter) {
  Lock lock(mutex_);
  timeline_.setTempo(microsPerQuarter, positionLocked());
  wakeScheduler(lock);
}

bool Stream::setDivision(uint32_t division) {
  Lock lock(mutex_);
  const bool ok = timeline_.setDivision(division, positionLocked());
  wakeScheduler(lock);
  return ok;
}

bool Stream::setRate(float rate) {
  Lock lock(mutex_);
  const bool ok = timeline_.setRate(rate, positionLocked());
  wakeScheduler(lock);
  return ok;
}

bool Stream::setTranspose(int32_t semitones) {
  if (semitones < kMinTranspose || semitones > kMaxTranspose) return false;
  std::lock_guard lock(mutex_);
  keyShift_.set(semitones, notes_);
  return true;
}

uint32_t Stream::tempo() const {
  std::lock_guard lock(mutex_);
  return timeline_.tempo();
}

uint32_t Stream::division() const {
  std::lock_guard lock(mutex_);
  return timeline_.division();
}

float Stream::rate() const {
  std::lock_guard lock(mutex_);
  return timeline_.rate();
}

int32_t Stream::transpose() const {
  std::lock_guard lock(mutex_);
  return keyShift_.semitones();
}

TimelinePoint Stream::position() const {
  std::lock_guard lock(mutex_);
  TimelinePoint at = positionLocked();
  // Ahead-of-time hand-overs do not move the clock, only the real time does.
  if (running_ && clock_ == ClockMode::Real) {
    at.time = elapsed();
    at.tick = timeline_.tickAt(at.time);
  }
  at.tick = std::max<long double>(0, std::floor(at.tick));
  return at;
}

bool Stream::isQueued(const MIDIHDR* header) const {
  std::lock_guard lock(mutex_);
  return std::find(queuedHeaders_.begin(), queuedHeaders_.end(), header) != queuedHeaders_.end();
}

void Stream::finishBuffer(MIDIHDR* header, bool taken) {
  // A header handed over again since (possible after a stop) keeps its
  // in-queue flags; the call itself still reports the earlier hand-over.
  if (!isQueued(header)) header->dwFlags = (header->dwFlags | MHDR_DONE) & ~MHDR_INQUEUE;
  if (callback_) {
    callback_(handle_, MOM_DONE, instance_, reinterpret_cast<uintptr_t>(header),
              taken ? kReturnedWhenTaken : 0);
  }
}

StreamNanos Stream::now() const {
  if (clock_ != ClockMode::Real) return virtualNow_.load(std::memory_order_relaxed);
  return elapsed();
}

StreamNanos Stream::elapsed() const {
  const int64_t origin = origin_.load(std::memory_order_acquire);
  return origin == kPaused ? heldNow_.load(std::memory_order_relaxed) : SteadyNanos() - origin;
}

// Where a tempo or division change (or a pause) takes effect: while the clock
// stands, where it stands; on the virtual clock, at the last event sent; on
// the real clock, now, or at the last event sent if it was handed over ahead
// of its time, so that due times never run backwards.
TimelinePoint Stream::positionLocked() const {
  if (!running_) return held_;
  const TimelinePoint last{lastDue_, static_cast<long double>(lastTick_)};
  if (clock_ != ClockMode::Real) return last;
  const StreamNanos t = elapsed();
  if (lastDue_ >= t) return last;
  return {t, timeline_.tickAt(t)};
}

// On the synchronous clock the caller is the scheduler: it does here, still
// holding the lock, what the virtual clock's thread would do once woken.
void Stream::wakeScheduler(Lock& lock) {
  if (clock_ == ClockMode::Synchronous && running_ && !lost_ &&
      (!queue_.empty() || !sentBuffers_.empty())) {
    sendAllLocked();
  }
  lock.unlock();
  wake_.notify_one();
}

void Stream::run() {
  // The default 50 us of timer slack would make every message that late.
  if (clock_ == ClockMode::Real) prctl(PR_SET_TIMERSLACK, 1UL);
  Lock lock(mutex_);
  while (!quit_) {
    if (!running_ || lost_ || (queue_.empty() && sentBuffers_.empty())) {
      wake_.wait(lock);
    } else if (clock_ == ClockMode::Virtual) {
      sendAllLocked();
    } else {
      const StreamNanos now = elapsed();
      sendDueBy(now + lookahead_);
      finishDueBuffers(now);
      handBackTaken();
      checkDeviceLocked();
      const StreamNanos wakeAt = nextWake();
      if (lost_ || wakeAt == INT64_MAX) continue;
      const int64_t origin = origin_.load(std::memory_order_relaxed);
      // Woken early by out, a property, stop or close; the loop looks again.
      wake_.wait_until(lock, std::chrono::steady_clock::time_point(
                                 std::chrono::nanoseconds(origin + wakeAt)));
    }
  }
}

void Stream::sendAllLocked() {
  sendDueBy(INT64_MAX);
  finishDueBuffers(INT64_MAX);
  checkDeviceLocked();
}

// A device that has failed gets nothing more, and its buffers are not handed
// back: a player refilling them would race through the song into nothing.
void Stream::checkDeviceLocked() {
  if (lost_ || !device_->failed()) return;
  lost_ = true;
  queue_.clear();
  sentBuffers_.clear();
  takenHeaders_.clear();
  handedBackEarly_.clear();
  notify_->post([handle = handle_] { DeliverDeviceLost(handle); });
}

void Stream::sendDueBy(StreamNanos limit) {
  while (!queue_.empty()) {
    const QueuedEvent& e = queue_.front();
    const StreamNanos due = timeline_.due(e.tick);
    if (due > limit) break;
    dispatch(e, due, queue_.bytes(e));
    queue_.pop();
  }
  device_->flush();
}

void Stream::handBackTaken() {
  if (takenHeaders_.empty() || timeline_.due(handedTicks_) - elapsed() > kFillAhead) return;
  for (MIDIHDR* header : takenHeaders_) {
    queuedHeaders_.erase(std::find(queuedHeaders_.begin(), queuedHeaders_.end(), header));
    handedBackEarly_.push_back(header);
    postDone(header, true);
  }
  takenHeaders_.clear();
}

void Stream::finishDueBuffers(StreamNanos limit) {
  while (!sentBuffers_.empty() && sentBuffers_.front().due <= limit) {
    MIDIHDR* header = sentBuffers_.front().header;
    sentBuffers_.pop_front();
    queuedHeaders_.erase(std::find(queuedHeaders_.begin(), queuedHeaders_.end(), header));
    postDone(header);
  }
}

StreamNanos Stream::nextWake() const {
  StreamNanos at = INT64_MAX;
  if (!queue_.empty()) at = timeline_.due(queue_.front().tick) - lookahead_;
  if (!sentBuffers_.empty()) at = std::min(at, sentBuffers_.front().due);
  if (!takenHeaders_.empty()) at = std::min(at, timeline_.due(handedTicks_) - kFillAhead);
  return at;
}

void Stream::dispatch(const QueuedEvent& e, StreamNanos due, const uint8_t* longBytes) {
  lastTick_ = e.tick;
  lastDue_ = due;
  if (clock_ != ClockMode::Real) virtualNow_.store(due, std::memory_order_relaxed);
  switch (e.kind) {
    case QueuedEvent::Kind::Short: {
      uint8_t bytes[3] = {static_cast<uint8_t>(e.word), static_cast<uint8_t>(e.word >> 8),
                          static_cast<uint8_t>(e.word >> 16)};
      if (!keyShift_.apply(bytes, e.size)) break;
      notes_.track(bytes, e.size);
      device_->send(due, bytes, e.size);
      break;
    }
    case QueuedEvent::Kind::Long:
      device_->send(due, longBytes, e.length);
      break;
    case QueuedEvent::Kind::Comment:
      device_->comment(due, reinterpret_cast<const char*>(longBytes), e.length);
      break;
    case QueuedEvent::Kind::Tempo:
      timeline_.setTempoAtTick(e.word, e.tick, e.rate);
      break;
    case QueuedEvent::Kind::BufferDone:
      if (!handedBackEarly_.empty() && handedBackEarly_.front() == e.header) {
        handedBackEarly_.pop_front();
      } else if (const auto taken = std::find(takenHeaders_.begin(), takenHeaders_.end(), e.header);
                 taken != takenHeaders_.end()) {
        // A device that looks further ahead than kFillAhead has been sent all
        // of a taken buffer before its hand-back came: it goes back now, once.
        takenHeaders_.erase(taken);
        queuedHeaders_.erase(std::find(queuedHeaders_.begin(), queuedHeaders_.end(), e.header));
        postDone(e.header, true);
      } else {
        sentBuffers_.push_back({due, e.header});
      }
      break;
  }
}

void Stream::postDone(MIDIHDR* header, bool taken) {
  notify_->post([handle = handle_, header, taken] { DeliverBufferDone(handle, header, taken); });
}

}  // namespace midi
