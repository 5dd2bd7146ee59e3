// --render: the playlist through the built-in synthesizer on the virtual
// clock into an audio file, with the release tail after the last message.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "app/console.h"
#include "app/headless.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "sound/devices/system_devices.h"

namespace App {
namespace {

constexpr int kMaxLinks = 40;  // as the kernel's own limit on a path's links
constexpr int kMaxTempNames = 100;

std::string FolderOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
}

std::string NameOf(const std::string& path) { return path.substr(path.rfind('/') + 1); }

// A FIFO or a device, which is written directly, whatever its name.
bool NamesOtherThanFile(const std::string& path) {
  struct stat at {};
  return ::stat(path.c_str(), &at) == 0 && !S_ISREG(at.st_mode);
}

// path with its symbolic links followed, also to a target that does not exist yet.
std::string LinkTarget(std::string path) {
  for (int hop = 0; hop < kMaxLinks; ++hop) {
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n < 0 || n == sizeof link) break;
    const std::string target(link, static_cast<size_t>(n));
    path = target.front() == '/' ? target : FolderOf(path) + '/' + target;
  }
  return path;
}

// Where the audio goes. A regular file, or a name with nothing there yet, is
// rendered into a new file beside it which takes its place only when the run
// played something, so that a failed run leaves OUT as it was. Anything else
// (a FIFO, /dev/stdout on a pipe) is written directly, as it cannot be replaced.
class RenderTarget {
 public:
  explicit RenderTarget(std::string out) : out_(std::move(out)) {}
  ~RenderTarget() {
    if (!temp_.empty()) ::unlink(temp_.c_str());
  }
  RenderTarget(const RenderTarget&) = delete;
  RenderTarget& operator=(const RenderTarget&) = delete;

  // Makes the file to render into; false, with error set, when it cannot.
  bool prepare(std::string& error) {
    struct stat now {};
    const bool exists = ::stat(out_.c_str(), &now) == 0;
    if (exists && !S_ISREG(now.st_mode)) return true;
    target_ = LinkTarget(out_);
    // The name keeps OUT's at its end, whose extension chooses the format.
    const std::string stem = FolderOf(target_) + "/.tavik-" + std::to_string(getpid()) + '-';
    for (int n = 0; n < kMaxTempNames; ++n) {
      temp_ = stem + std::to_string(n) + '-' + NameOf(target_);
      const int fd = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
      if (fd >= 0) {
        if (exists) (void)!fchmod(fd, now.st_mode & 07777);
        ::close(fd);
        return true;
      }
      if (errno != EEXIST) break;
    }
    error = "cannot make a file beside " + target_ + ": " + std::strerror(errno);
    temp_.clear();
    return false;
  }

  std::string path() const { return temp_.empty() ? out_ : temp_; }

  // Puts the rendered file in OUT's place; false, with error set, when it cannot.
  bool commit(std::string& error) {
    if (temp_.empty()) return true;
    if (::rename(temp_.c_str(), target_.c_str()) != 0) {
      error = "cannot replace " + target_ + ": " + std::strerror(errno);
      return false;
    }
    temp_.clear();
    return true;
  }

 private:
  const std::string out_;  // OUT as the command line gave it
  std::string target_;     // the file OUT names, its links followed
  std::string temp_;       // the file rendered into; empty when OUT is written directly
};

}  // namespace

int RunRender(const CommandLine& line, const Shell::StopSignals& stop) {
  const midi::SynthOptions synth = StoredSynthOptions(GivenSoundfont(line));
  const std::string out = EncodeArgument(line.out).toStdString();
  if (!midi::RenderSuffixKnown(out) && !NamesOtherThanFile(out)) {
    return WrongArguments(QStringLiteral("--render: OUT must end in %1, or have no suffix (a WAV): %2")
                              .arg(QString::fromStdString(midi::RenderSuffixList()), line.out));
  }
  RenderTarget target(out);
  std::string error;
  if (!target.prepare(error)) {
    std::fprintf(stderr, "tavik: --render: %s\n", error.c_str());
    return 1;
  }
  auto session = midi::RenderSession::start(synth, target.path(), error);
  if (!session) {
    std::fprintf(stderr, "RenderSession::start: %s\n", error.c_str());
    return 1;
  }
  midi::SetDeviceTable(session->table());
  // Position 1 is the synthesizer itself (device id 0).
  const PlaylistEnd end =
      RunPlaylist(line.play, 1, midi::ClockMode::Synchronous, stop, [](const QString&) {});
  if (!session->finish(error)) {
    std::fprintf(stderr, "RenderSession::finish: %s\n", error.c_str());
    return end.status != 0 ? end.status : 1;
  }
  if (end.played > 0 && !target.commit(error)) {
    std::fprintf(stderr, "tavik: --render: %s\n", error.c_str());
    return 1;
  }
  return end.status;
}

}  // namespace App
