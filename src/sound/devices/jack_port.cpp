// A MIDI input of another JACK client, played through the run's JACK output
// (jack_output.h), which places each message at its own frame within the
// period. The device is one stream's use of that output.
//
// Threads: open()/close() on the engine's thread; send() and failed() on the
// scheduler's, a little over two periods ahead of the due time (send() also
// on the engine's thread inside a stop).
#include <cstdio>
#include <memory>

#include "sound/devices/jack_output.h"
#include "sound/devices/port_devices.h"
#include "sound/devices/stream_start.h"
#include "sound/stream/stream_clock.h"

namespace midi::devices {
namespace {

// Messages are handed over two periods and some more ahead: a cycle can run
// a few milliseconds before the time JACK gives it, and on a busy machine the
// scheduler has been seen to wake up to 30 ms late. Placement is by time
// either way; only a stop or a tempo change waits for what is handed over.
constexpr int kLookaheadPeriods = 2;
constexpr StreamNanos kWakeSlack = 40'000'000;

class JackPort final : public OutputDevice, public ClockedDevice {
 public:
  explicit JackPort(std::string target) : target_(std::move(target)) {}
  ~JackPort() override { close(); }

  bool open(std::string& error) override {
    if (!clock_) {
      error = "the JACK output needs its stream's clock";
      return false;
    }
    output_ = JackOutput::Acquire(error);
    if (!output_) return false;
    if (!output_->claim()) {
      error = "the JACK output is playing another stream";
      output_.reset();
      return false;
    }
    if (!output_->connect(target_, error)) {
      output_->release();
      output_.reset();
      return false;
    }
    portChanges_ = output_->portChanges();
    lookahead_ = static_cast<StreamNanos>(kLookaheadPeriods * output_->periodNanos()) + kWakeSlack;
    return true;
  }

  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    if (lost_) return;
    start_.observe(JackOutput::Now(), clock_->now());
    if (!output_->queue(start_.get() + due, bytes, size)) {
      lose(output_->serverGone() ? "the JACK server has gone"
                                 : "the JACK server has taken nothing for 5 s");
    }
    if (const uint64_t passed = output_->takeOversized()) {
      std::fprintf(stderr, "JackPort::send: %llu messages too long for a JACK period passed over\n",
                   static_cast<unsigned long long>(passed));
    }
  }

  // The server's end, or the target port's, as the stream looks after each
  // run of messages.
  bool failed() const override {
    if (lost_ || !output_) return lost_;
    if (output_->serverGone()) {
      lose("the JACK server has gone");
    } else if (const uint64_t changes = output_->portChanges(); changes != portChanges_) {
      portChanges_ = changes;
      if (!output_->exists(target_)) lose("the JACK port has gone");
    }
    return lost_;
  }

  // What is still queued (a stop's note-offs and sustain off among it) goes
  // out at once before the next stream plays, so nothing is left sounding;
  // notes that were handed over ahead of their time are not started any more.
  void close() override {
    if (!output_) return;
    output_->flush();
    output_->settle();
    output_->release();
    output_.reset();
  }

  StreamNanos lookahead() const override { return lookahead_; }
  void attachClock(const StreamClock* clock) override { clock_ = clock; }

 private:
  void lose(const char* why) const {
    std::fprintf(stderr, "JackPort: %s; %s gets nothing more\n", why, target_.c_str());
    lost_ = true;
  }

  std::string target_;
  std::shared_ptr<JackOutput> output_;  // shared with the run while open
  const StreamClock* clock_ = nullptr;  // borrowed from the stream while open
  StreamStart start_;
  StreamNanos lookahead_ = 0;
  // failed() is a look, but it notices the loss: the scheduler's thread's.
  mutable uint64_t portChanges_ = 0;
  mutable bool lost_ = false;
};

}  // namespace

std::unique_ptr<OutputDevice> MakeJackPort(const std::string& portName) {
  return std::make_unique<JackPort>(portName);
}

}  // namespace midi::devices
