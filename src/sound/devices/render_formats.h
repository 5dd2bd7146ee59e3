// The audio files a render writes, by the suffix of their names. Apart from
// the render itself, so that the program can answer for a name without
// loading the sound devices.
#pragma once

#include <string>

namespace midi::devices {

struct AudioFormat {
  const char* suffix;
  int format;  // libsndfile's
  int rate;
};

// The first row is what a name without a suffix gets.
extern const AudioFormat kFormats[6];

// The format for the path's suffix, in any case; null for a suffix no row has.
const AudioFormat* FormatOf(const std::string& path);

}  // namespace midi::devices
