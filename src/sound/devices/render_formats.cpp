#include "sound/devices/render_formats.h"

#include <sndfile.h>

#include <cctype>

#include "sound/devices/system_devices.h"

namespace midi {
namespace devices {
namespace {

constexpr int kRenderRate = 44100;

// What follows the last dot of the path's last part, dot included; empty
// when there is none, or only a leading one (".wav" is a name, not a suffix).
std::string SuffixOf(const std::string& path) {
  const size_t name = path.rfind('/') == std::string::npos ? 0 : path.rfind('/') + 1;
  const size_t dot = path.rfind('.');
  if (dot == std::string::npos || dot <= name || dot + 1 == path.size()) return {};
  std::string suffix = path.substr(dot);
  for (char& c : suffix) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return suffix;
}

}  // namespace

const AudioFormat kFormats[6] = {
    {".wav", SF_FORMAT_WAV | SF_FORMAT_PCM_16, kRenderRate},
    {".flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, kRenderRate},
    {".ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRenderRate},
    {".oga", SF_FORMAT_OGG | SF_FORMAT_VORBIS, kRenderRate},
    {".opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000},  // Opus takes no 44.1 kHz
    {".mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, kRenderRate},
};

const AudioFormat* FormatOf(const std::string& path) {
  const std::string suffix = SuffixOf(path);
  if (suffix.empty()) return &kFormats[0];
  for (const AudioFormat& f : kFormats)
    if (suffix == f.suffix) return &f;
  return nullptr;
}

}  // namespace devices

bool RenderSuffixKnown(const std::string& path) { return devices::FormatOf(path) != nullptr; }

std::string RenderSuffixList() {
  std::string list;
  for (const devices::AudioFormat& f : devices::kFormats)
    list += (list.empty() ? "" : ", ") + std::string(f.suffix);
  return list;
}

}  // namespace midi
