/*
 * One table ties each reset to its name and message bytes, and the lookups by name and by value
 * both scan it.
 */
#include "engine/synth_reset.h"

namespace Mdl_Midi {
namespace {

struct ResetEntry {
  SynthReset reset;
  const char* name;
  std::vector<uint8_t> message;
};

const std::vector<ResetEntry>& Resets() {
  // Built on the first call and kept until exit, so EntryOf can return references into it.
  static const std::vector<ResetEntry> resets = {
      {SynthReset::None, "none", {}},
      {SynthReset::Gm, "gm", {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
      {SynthReset::Gs, "gs", {0xF0, 0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7}},
      {SynthReset::Xg, "xg", {0xF0, 0x43, 0x10, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7}},
  };
  return resets;
}

const ResetEntry& EntryOf(SynthReset reset) {
  for (const ResetEntry& entry : Resets())
    if (entry.reset == reset) return entry;
  // A value with no row gets the first one, so None must stay first: no message is sent.
  return Resets().front();
}

}  // namespace

// The match is case-sensitive: "GM" gives nothing.
std::optional<SynthReset> SynthResetNamed(const QString& name) {
  for (const ResetEntry& entry : Resets())
    if (name == QLatin1String(entry.name)) return entry.reset;
  return std::nullopt;
}

QString SynthResetName(SynthReset reset) { return QLatin1String(EntryOf(reset).name); }

std::vector<uint8_t> ResetMessage(SynthReset reset) { return EntryOf(reset).message; }

}  // namespace Mdl_Midi
