#include "engine/channel_chase.h"

#include <algorithm>

namespace Mdl_Midi {
namespace {

constexpr uint8_t kBankSelect = 0;
constexpr uint8_t kBankSelectLsb = 32;
constexpr uint8_t kAllSoundOff = 120;
constexpr uint8_t kResetAllControllers = 121;
constexpr uint8_t kAllNotesOff = 123;
constexpr uint8_t kIncrement = 96;
constexpr uint8_t kDecrement = 97;

// Values of at most 7 bits each.
ChasedMessage Short(int status, int data1, int data2 = 0) {
  ChasedMessage m;
  m.word = static_cast<uint32_t>(status | data1 << 8 | data2 << 16);
  return m;
}

// Data entry, increments and the two selections: their order is their meaning.
bool IsParameterMessage(uint8_t number) {
  return number == 6 || number == 38 || (number >= 96 && number <= 101);
}

// What a reset of all controllers leaves as it was (the General MIDI rule, as
// FluidSynth keeps it): volume, balance and pan, the sound controllers and
// the effect depths. Bank select and the parameters' values stay as well.
bool SurvivesReset(uint8_t number) {
  return number == 7 || number == 39 || number == 8 || number == 40 || number == 10 ||
         number == 42 || (number >= 70 && number <= 79) || (number >= 91 && number <= 95);
}

}  // namespace

ChannelChase::ChannelChase() { Clear(); }

void ChannelChase::Clear() {
  sysEx_.clear();
  for (ChannelState& c : channels_) {
    c = ChannelState{};
    c.lastOrder.fill(kNone);
    c.lastValue.fill(0);
  }
}

void ChannelChase::Channel(uint8_t status, uint8_t data1, uint8_t data2) {
  ChannelState& c = channels_[status & 0x0F];
  switch (status >> 4) {
    case 0xB:
      ControlChange(c, data1, data2);
      break;
    case 0xC:
      c.program = data1;
      break;
    case 0xD:
      c.pressure = data1;
      break;
    case 0xE:
      c.bend = data1 | data2 << 7;
      break;
    default:  // notes and key pressure belong to the notes, which are not restarted
      break;
  }
}

void ChannelChase::SysEx(const SysExRef& message) { sysEx_.push_back(message); }

void ChannelChase::ControlChange(ChannelState& c, uint8_t number, uint8_t value) {
  if (number == kBankSelect || number == kBankSelectLsb) {
    c.bank[number == kBankSelectLsb] = value;
    return;
  }
  if (number == kAllSoundOff || number >= kAllNotesOff) return;  // they act on notes
  const int64_t order = c.nextOrder++;
  if (number == kResetAllControllers) ResetAllControllers(c);
  if (!IsParameterMessage(number)) {
    c.lastOrder[number] = order;
    c.lastValue[number] = value;
  } else if (number != kIncrement && number != kDecrement && !c.parameterRun.empty() &&
             c.parameterRun.back().number == number) {
    c.parameterRun.back() = Controller{order, number, value};  // the later one overwrites it
  } else {
    c.parameterRun.push_back(Controller{order, number, value});
  }
}

void ChannelChase::ResetAllControllers(ChannelState& c) {
  for (uint8_t n = 0; n < kAllSoundOff; ++n) {
    if (!SurvivesReset(n) && !IsParameterMessage(n)) c.lastOrder[n] = kNone;
  }
  c.bend = kNone;
  c.pressure = kNone;
}

void ChannelChase::AppendChannel(const ChannelState& c, uint8_t channel,
                                 std::vector<ChasedMessage>& out) {
  const int control = 0xB0 | channel;
  if (c.bank[0] != kNone) out.push_back(Short(control, kBankSelect, c.bank[0]));
  if (c.bank[1] != kNone) out.push_back(Short(control, kBankSelectLsb, c.bank[1]));
  if (c.program != kNone) out.push_back(Short(0xC0 | channel, c.program));
  std::vector<Controller> controllers = c.parameterRun;
  for (int n = 0; n < 128; ++n) {
    if (c.lastOrder[n] != kNone) {
      controllers.push_back({c.lastOrder[n], static_cast<uint8_t>(n), c.lastValue[n]});
    }
  }
  std::sort(controllers.begin(), controllers.end(),
            [](const Controller& a, const Controller& b) { return a.order < b.order; });
  for (const Controller& k : controllers) out.push_back(Short(control, k.number, k.value));
  if (c.bend != kNone) out.push_back(Short(0xE0 | channel, c.bend & 0x7F, c.bend >> 7));
  if (c.pressure != kNone) out.push_back(Short(0xD0 | channel, c.pressure));
}

std::vector<ChasedMessage> ChannelChase::Messages() const {
  std::vector<ChasedMessage> out;
  for (const SysExRef& message : sysEx_) out.push_back(ChasedMessage{0, message});
  for (uint8_t channel = 0; channel < 16; ++channel)
    AppendChannel(channels_[channel], channel, out);
  return out;
}

}  // namespace Mdl_Midi
