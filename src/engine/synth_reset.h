// A reset for synthesizers that keep their state from song to song (a MIDI
// port, a hardware module): the message each song's stream starts with, so
// that what one song set (a pitch-bend range, a vibrato) does not carry
// over into the next.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>
#include <vector>

namespace Mdl_Midi {

enum class SynthReset { None, Gm, Gs, Xg };

// How long the song waits after the reset, so that a module has settled.
constexpr double kResetSettleMicros = 100000;

// "none", "gm", "gs" or "xg"; any other name gives nothing.
std::optional<SynthReset> SynthResetNamed(const QString& name);
QString SynthResetName(SynthReset reset);
// The System Exclusive message of a reset; empty for None.
std::vector<uint8_t> ResetMessage(SynthReset reset);

}  // namespace Mdl_Midi
