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
constexpr uint8_t kDataEntry = 6;
constexpr uint8_t kDataEntryLsb = 38;
constexpr uint8_t kRpnLsb = 100;
constexpr uint8_t kRpnMsb = 101;
constexpr uint8_t kNull = 127;
constexpr int kCentre = 64;
constexpr int32_t kBendCentre = 8192;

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

// Where a device left to itself (just reset, or told to reset its
// controllers) has a controller: volume 100, expression full, pan, balance
// and the sound controllers centred, the rest 0.
uint8_t DefaultValue(uint8_t number) {
  switch (number) {
    case 7:
      return 100;
    case 11:
      return 127;
    case 8:
    case 10:
      return kCentre;
    default:
      return number >= 70 && number <= 79 ? kCentre : 0;
  }
}

// Bend range 2 semitones, fine and coarse tuning centred: MSB and LSB of RPN 0..2.
constexpr uint8_t kDefaultParameter[3][2] = {{2, 0}, {kCentre, 0}, {kCentre, 0}};

// A controller that holds a state of the channel's; the parameter messages,
// the notes' and the mode messages do not.
bool HoldsState(uint8_t number) { return number < kAllSoundOff && !IsParameterMessage(number); }

// GM System On (GM 1 or 2), GS Reset, XG System On: the bytes behind the
// 0xF0, any device number.
bool ResetsDevice(const uint8_t* body, int32_t length) {
  static constexpr int kAny = -1;
  static constexpr int kResets[][8] = {
      {0x7E, kAny, 0x09, 0x01, kAny, kAny, kAny, kAny},
      {0x7E, kAny, 0x09, 0x03, kAny, kAny, kAny, kAny},
      {0x41, kAny, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00},
      {0x43, kAny, 0x4C, 0x00, 0x00, 0x7E, 0x00, kAny},
  };
  static constexpr int kLengths[] = {4, 4, 8, 7};
  for (size_t r = 0; r < std::size(kResets); ++r) {
    if (length < kLengths[r]) continue;
    bool match = true;
    for (int i = 0; i < kLengths[r] && match; ++i)
      match = kResets[r][i] == kAny || kResets[r][i] == body[i];
    // XG's second byte is 1n, n the device number.
    if (match && (body[0] != 0x43 || (body[1] & 0xF0) == 0x10)) return true;
  }
  return false;
}

}  // namespace

void ChannelUse::Channel(uint8_t status, uint8_t data1, uint8_t data2) {
  Used& u = channels_[status & 0x0F];
  switch (status >> 4) {
    case 0xB:
      if (data1 == kRpnMsb) u.rpnMsbZero = u.rpnMsbZero || data2 == 0;
      if (data1 == kRpnLsb && data2 < kDefaultedParameters) u.rpnLsb.set(data2);
      if (HoldsState(data1)) u.controllers.set(data1);
      break;
    case 0xC:
      u.program = true;
      break;
    case 0xD:
      u.pressure = true;
      break;
    case 0xE:
      u.bend = true;
      break;
    default:
      break;
  }
}

ChannelChase::ChannelChase() { Clear(); }

void ChannelChase::Clear() {
  sysEx_.clear();
  reset_ = false;
  ClearChannels();
}

void ChannelChase::ClearChannels() {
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
      c.programBank[0] = c.bank[0];
      c.programBank[1] = c.bank[1];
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

void ChannelChase::SysEx(const SysExRef& message, const uint8_t* song) {
  const uint8_t* body = song + message.from;
  int32_t length = message.length;
  // An escape may carry a whole SysEx, its 0xF0 included.
  if (message.status == 0xF7 && length > 0 && body[0] == 0xF0) {
    ++body;
    --length;
  }
  if (ResetsDevice(body, length)) {
    sysEx_.clear();
    ClearChannels();
    reset_ = true;
  }
  sysEx_.push_back(message);
}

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

// The program with the bank it was chosen from, then the bank selected since;
// where the song uses them and has not set them yet, program 0 of bank 0.
void ChannelChase::AppendProgram(const ChannelState& c, const ChannelUse::Used& defaults,
                                 uint8_t channel, std::vector<ChasedMessage>& out) {
  const int control = 0xB0 | channel;
  constexpr uint8_t kBank[2] = {kBankSelect, kBankSelectLsb};
  int16_t sent[2] = {kNone, kNone};
  if (c.program != kNone || defaults.program) {
    for (int i = 0; i < 2; ++i) {
      sent[i] = c.programBank[i] != kNone ? c.programBank[i] : defaults.program ? 0 : kNone;
      if (sent[i] != kNone) out.push_back(Short(control, kBank[i], sent[i]));
    }
    out.push_back(Short(0xC0 | channel, c.program != kNone ? c.program : 0));
  }
  for (int i = 0; i < 2; ++i) {
    const int16_t now = c.bank[i] != kNone ? c.bank[i] : defaults.controllers[kBank[i]] ? 0 : kNone;
    if (now != kNone && now != sent[i]) out.push_back(Short(control, kBank[i], now));
  }
}

void ChannelChase::AppendChannel(const ChannelState& c, const ChannelUse::Used& defaults,
                                 uint8_t channel, std::vector<ChasedMessage>& out) {
  const int control = 0xB0 | channel;
  AppendProgram(c, defaults, channel, out);
  if (defaults.rpnMsbZero && defaults.rpnLsb.any()) {
    for (int k = 0; k < ChannelUse::kDefaultedParameters; ++k) {
      if (!defaults.rpnLsb[k]) continue;
      out.push_back(Short(control, kRpnMsb, 0));
      out.push_back(Short(control, kRpnLsb, k));
      out.push_back(Short(control, kDataEntry, kDefaultParameter[k][0]));
      out.push_back(Short(control, kDataEntryLsb, kDefaultParameter[k][1]));
    }
    out.push_back(Short(control, kRpnMsb, kNull));
    out.push_back(Short(control, kRpnLsb, kNull));
  }
  std::vector<Controller> controllers = c.parameterRun;
  for (int n = 0; n < 128; ++n) {
    if (c.lastOrder[n] != kNone) {
      controllers.push_back({c.lastOrder[n], static_cast<uint8_t>(n), c.lastValue[n]});
    } else if (defaults.controllers[n] && n != kBankSelect && n != kBankSelectLsb) {
      out.push_back(Short(control, n, DefaultValue(static_cast<uint8_t>(n))));
    }
  }
  std::sort(controllers.begin(), controllers.end(),
            [](const Controller& a, const Controller& b) { return a.order < b.order; });
  for (const Controller& k : controllers) out.push_back(Short(control, k.number, k.value));
  const int32_t bend = c.bend != kNone ? c.bend : defaults.bend ? kBendCentre : kNone;
  if (bend != kNone) out.push_back(Short(0xE0 | channel, bend & 0x7F, bend >> 7));
  const int16_t pressure = c.pressure != kNone ? c.pressure : defaults.pressure ? 0 : kNone;
  if (pressure != kNone) out.push_back(Short(0xD0 | channel, pressure));
}

std::vector<ChasedMessage> ChannelChase::Messages(const ChannelUse* putBack) const {
  std::vector<ChasedMessage> out;
  for (const SysExRef& message : sysEx_) out.push_back(ChasedMessage{0, message});
  static const ChannelUse kNothing;
  const ChannelUse& defaults = putBack && !reset_ ? *putBack : kNothing;
  for (uint8_t channel = 0; channel < 16; ++channel)
    AppendChannel(channels_[channel], defaults.channels_[channel], channel, out);
  return out;
}

}  // namespace Mdl_Midi
