#include "engine/song_reset.h"

#include <cmath>

#include "engine/player_record.h"
#include "sound/stream/midi_defs.h"

namespace Mdl_Midi {
namespace {

constexpr uint32_t kMaxTempo = 0xFFFFFF;

bool Sends(const PlayerState& s, SynthReset reset) {
  return reset != SynthReset::None && s.PortDevice;
}

bool Smpte(const PlayerState& s) { return (s.TimeDiv & 0x8000) != 0; }

// The tempo that makes the lead last its time, never less; unused on an
// SMPTE division.
uint32_t LeadTempo(const PlayerState& s, int64_t ticks) {
  if (Smpte(s) || ticks == 0) return 0;
  return static_cast<uint32_t>(std::ceil(kResetSettleMicros * s.TimeDiv / static_cast<double>(ticks)));
}

StreamEvent Event(int32_t delta, uint32_t word) {
  StreamEvent event;
  event.DeltaTime = delta;
  event.EventWord = word;
  return event;
}

StreamEvent TempoEvent(int32_t delta, uint32_t tempo) {
  return Event(delta, static_cast<uint32_t>(midi::MEVT_TEMPO) << 24 | tempo);
}

StreamEvent LongEvent(const std::vector<uint8_t>& message) {
  StreamEvent event = Event(0, midi::MEVT_F_LONG | static_cast<uint32_t>(message.size()));
  event.ParamBytes = message;
  event.ParamBytes.resize((message.size() + 3) & ~size_t{3}, 0);
  return event;
}

}  // namespace

int64_t ResetLeadTicks(const Player& player) {
  const PlayerState& s = StateOf(player);
  if (!Sends(s, player.Reset)) return 0;
  if (Smpte(s)) {
    // Frame time follows the tempo bar, which the stream is given only after this.
    const double rate = player.View().TempoValue() / 100.0;
    const double perSecond =
        static_cast<double>(midi::SmpteFramesPerSecond(static_cast<uint32_t>(s.TimeDiv))) *
        (s.TimeDiv & 0xFF) * rate;
    return std::max<int64_t>(1, std::llround(perSecond * kResetSettleMicros / 1e6));
  }
  if (s.TimeDiv <= 0) return 0;
  // One tick would do but for the largest tempo a stream takes.
  return static_cast<int64_t>(std::ceil(kResetSettleMicros * s.TimeDiv / kMaxTempo));
}

void QueueReset(Player& player) {
  PlayerState& s = StateOf(player);
  if (!Sends(s, player.Reset)) return;
  std::vector<StreamEvent> lead{LongEvent(ResetMessage(player.Reset))};
  if (s.LeadTicks > 0) {
    midi::MIDIPROPTEMPO now;
    now.dwTempo = 0;
    player.Service().midiStreamProperty(s.hStream, &now,
                                        midi::MIDIPROP_GET | midi::MIDIPROP_TEMPO);
    lead.push_back(TempoEvent(0, LeadTempo(s, s.LeadTicks)));
    lead.push_back(TempoEvent(static_cast<int32_t>(s.LeadTicks), now.dwTempo));
    // The lead's ticks are the stream's, not the song's; writing it counts
    // them as the song's sent ticks and place, which this takes back beforehand.
    s.SentTicks -= static_cast<int32_t>(s.LeadTicks);
    s.PassTick -= s.LeadTicks;
  }
  s.Prelude.insert(s.Prelude.begin() + static_cast<std::ptrdiff_t>(s.PreludeSent), lead.begin(),
                   lead.end());
}

}  // namespace Mdl_Midi
