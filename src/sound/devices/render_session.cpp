// The synthesizer on the virtual clock, rendering into an audio file.
//
// Threads: the session and its devices are used by one thread at a time (the
// engine's; a stream on a threaded clock's scheduler while it runs); the
// service never calls two device methods at once.
#include <sndfile.h>

#include <algorithm>
#include <cstdio>
#include <cmath>
#include <vector>

#include "sound/devices/render_formats.h"
#include "sound/devices/synth_choice.h"
#include "sound/devices/synth_engine.h"
#include "sound/devices/system_devices.h"

namespace midi {
namespace {

using devices::kSynthBlock;
using devices::SynthEngine;

constexpr int64_t kChunkFrames = 4096;
// The tail ends when no voice is left and the effects' echo has stayed below
// half a step of 16-bit audio for a tenth of a second; it lasts 10 s at most.
constexpr int kMaxTailSeconds = 10;
constexpr float kQuietLevel = 0.5f / 32768.0f;

class FileRender final : public RenderSession {
 public:
  FileRender(const SynthOptions& options, SNDFILE* file, int rate)
      : options_(options), engine_(options, rate), file_(file), rate_(rate), buf_(2 * kChunkFrames) {}
  ~FileRender() override {
    if (file_) sf_close(file_);
  }

  bool load(std::string& error) { return engine_.load(error); }
  // Each song with the soundfont it plays with: its own, else the chosen one.
  // A render plays on in one file, so the one before is never kept.
  bool useSoundfont(std::string& error) {
    const auto use = [this](const std::string& setting, bool, std::string& why) {
      return setting == engine_.setting() || engine_.reload(setting, why);
    };
    return devices::UseSoundfontForStream(options_, use, "RenderDevice::open", error);
  }

  DeviceTable table() override;
  bool finish(std::string& error) override;
  int64_t framesWritten() const { return written_; }
  // The synthesizer's block boundary nearest to stream time t.
  int64_t blockAt(StreamNanos t) const {
    const double frame = static_cast<double>(t) * rate_ / 1e9;
    return std::llround(frame / static_cast<double>(kSynthBlock)) * kSynthBlock;
  }

  // Frames [written_, frame) of audio, in chunks.
  void renderTo(int64_t frame) {
    while (written_ < frame && ok()) writeChunk(std::min(kChunkFrames, frame - written_));
  }
  SynthEngine& engine() { return engine_; }
  bool ok() const { return writeError_.empty(); }
  const std::string& writeError() const { return writeError_; }

 private:
  float writeChunk(int64_t frames) {
    engine_.writeInterleaved(static_cast<int>(frames), buf_.data());
    if (sf_writef_float(file_, buf_.data(), frames) != frames)
      writeError_ = std::string("cannot write the audio file: ") + sf_strerror(file_);
    written_ += frames;
    float peak = 0.0f;
    for (int64_t i = 0; i < 2 * frames; ++i) peak = std::max(peak, std::fabs(buf_[i]));
    return peak;
  }

  const SynthOptions options_;
  SynthEngine engine_;
  SNDFILE* file_;  // owned
  const int rate_;  // frames a second
  std::vector<float> buf_;
  int64_t written_ = 0;
  std::string writeError_;
};

// One stream's view of the session: its time 0 is where the file stood when
// the stream opened.
class RenderDevice final : public OutputDevice {
 public:
  explicit RenderDevice(FileRender& session) : session_(session) {}

  bool open(std::string& error) override {
    if (!session_.ok()) {
      error = session_.writeError();
      return false;
    }
    if (!session_.useSoundfont(error)) return false;
    base_ = session_.framesWritten();
    return true;
  }
  void send(StreamNanos due, const uint8_t* bytes, size_t size) override {
    session_.renderTo(base_ + session_.blockAt(due));
    session_.engine().apply(bytes, size);
  }
  // The stop's note-offs have been played; what still rings is the release,
  // which the next stream or the session's tail carries on.
  void silence(StreamNanos now) override { session_.renderTo(base_ + session_.blockAt(now)); }
  void close() override {}

 private:
  FileRender& session_;  // borrowed
  int64_t base_ = 0;
};

DeviceTable FileRender::table() {
  DeviceTable t;
  t.mapperName = kSynthName;
  t.devices.push_back(
      {kSynthName, [this] { return std::make_unique<RenderDevice>(*this); }, true});
  t.mapperTarget = 0;
  return t;
}

bool FileRender::finish(std::string& error) {
  int64_t tail = 0;
  int64_t quiet = 0;
  while (ok() && tail < int64_t{kMaxTailSeconds} * rate_ && quiet < rate_ / 10) {
    const bool sounding = engine_.activeVoices() > 0;
    const float peak = writeChunk(kSynthBlock);
    quiet = !sounding && peak < kQuietLevel ? quiet + kSynthBlock : 0;
    tail += kSynthBlock;
  }
  const int closed = sf_close(file_);
  file_ = nullptr;
  if (!ok()) error = writeError_;
  else if (closed != 0) error = "cannot finish the audio file";
  return error.empty();
}

}  // namespace

std::unique_ptr<RenderSession> RenderSession::start(const SynthOptions& synth,
                                                    const std::string& path, std::string& error) {
  const devices::AudioFormat* format = devices::FormatOf(path);
  if (!format) format = &devices::kFormats[0];  // a FIFO or a device, whatever its name
  SF_INFO info{};
  info.samplerate = format->rate;
  info.channels = 2;
  info.format = format->format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) {
    error = "cannot create " + path + ": " + sf_strerror(nullptr);
    return nullptr;
  }
  sf_command(file, SFC_SET_CLIPPING, nullptr, SF_TRUE);
  auto session = std::make_unique<FileRender>(synth, file, format->rate);
  if (!session->load(error)) {
    session.reset();
    std::remove(path.c_str());
    return nullptr;
  }
  return session;
}

}  // namespace midi
