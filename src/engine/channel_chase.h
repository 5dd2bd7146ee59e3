// The state a song has given the device up to some point, kept as the
// messages that bring a device there again: fed every channel and SysEx
// message in the order they would have been sent, it gives them back chased,
// for a song that is to start sounding from that point.
#pragma once

#include <array>
#include <bitset>
#include <cstdint>
#include <vector>

namespace Mdl_Midi {

// A SysEx (0xF0) or escape (0xF7) message, by where its bytes lie in the song.
struct SysExRef {
  uint8_t status = 0;
  int32_t from = 0;
  int32_t length = 0;
  bool operator==(const SysExRef&) const = default;
};

// One message to send: a channel message as the stream's short-message word
// (status | data1 << 8 | data2 << 16), or, when the word is 0, a SysEx.
struct ChasedMessage {
  uint32_t word = 0;
  SysExRef sysEx;
  bool operator==(const ChasedMessage&) const = default;
};

// What a song changes anywhere on each channel, in whatever order: what a
// seek on a device that keeps its state (a MIDI port, which later parts of
// the song, earlier songs or other programs have set) puts back to its
// default where the song has not set it by the target.
class ChannelUse {
 public:
  // A channel message, as ChannelChase::Channel takes it.
  void Channel(uint8_t status, uint8_t data1, uint8_t data2);

 private:
  friend class ChannelChase;
  static constexpr int kDefaultedParameters = 3;  // RPN 0..2: bend range, fine and coarse tuning
  struct Used {
    std::bitset<128> controllers;  // those that hold a state (bank select among them)
    bool program = false;
    bool bend = false;
    bool pressure = false;
    // RPN selections, MSB and LSB each wherever they came.
    bool rpnMsbZero = false;
    std::bitset<kDefaultedParameters> rpnLsb;
  };
  std::array<Used, 16> channels_{};
};

class ChannelChase {
 public:
  ChannelChase();

  void Clear();
  // A channel message, status 0x80..0xEF; data2 is 0 for one with one data byte.
  void Channel(uint8_t status, uint8_t data1, uint8_t data2);
  // song holds the message's bytes where the reference says. A GM System On,
  // GS Reset or XG System On clears what came before it: the device forgets it.
  void SysEx(const SysExRef& message, const uint8_t* song);

  // In order: the SysEx messages since the last reset among them, as they
  // came; then channel by channel its program with the bank selected when it
  // was changed, and the bank selected since; its controllers in the order of
  // their last change (the RPN and NRPN selections with their data entries
  // and increments in the order they came), its pitch bend and its channel
  // pressure. With putBack, and no reset among the messages, what the song
  // uses on a channel and has not set is first put to its default: program 0
  // of bank 0, the controllers' reset values, bend range 2 semitones and
  // centred tunings, bend centred and no pressure.
  std::vector<ChasedMessage> Messages(const ChannelUse* putBack = nullptr) const;

 private:
  static constexpr int32_t kNone = -1;
  struct Controller {
    int64_t order = 0;  // when it came, among this channel's controllers
    uint8_t number = 0;
    uint8_t value = 0;
  };
  struct ChannelState {
    int16_t bank[2] = {kNone, kNone};  // controllers 0 and 32
    int16_t program = kNone;
    int16_t programBank[2] = {kNone, kNone};  // the bank when the program changed
    std::array<int64_t, 128> lastOrder;  // per controller: its last change, or kNone
    std::array<uint8_t, 128> lastValue;
    std::vector<Controller> parameterRun;  // the RPN / NRPN messages, in their order
    int32_t bend = kNone;                  // 14 bits
    int16_t pressure = kNone;
    int64_t nextOrder = 0;
  };

  void ClearChannels();
  void ControlChange(ChannelState& c, uint8_t number, uint8_t value);
  void ResetAllControllers(ChannelState& c);
  static void AppendProgram(const ChannelState& c, const ChannelUse::Used& defaults,
                            uint8_t channel, std::vector<ChasedMessage>& out);
  static void AppendChannel(const ChannelState& c, const ChannelUse::Used& defaults,
                            uint8_t channel, std::vector<ChasedMessage>& out);

  std::vector<SysExRef> sysEx_;
  bool reset_ = false;  // a reset is among sysEx_: the device starts from its defaults
  std::array<ChannelState, 16> channels_;
};

}  // namespace Mdl_Midi
