// A soundfont of one preset (bank 0, program 0) playing a looped sine wave,
// written for the tests: every key sounds, rootKey at 440 Hz. Two of them
// with other root keys are told apart by the pitch they play a key at.
#pragma once

#include <string>

namespace sinefont {

// Writes the soundfont to path; false when it cannot be written.
bool Write(const std::string& path, int rootKey);

// The pitch key plays at on a soundfont with rootKey.
double Hertz(int key, int rootKey);

}  // namespace sinefont
