// The state a song has given the device up to some point, kept as the
// messages that bring a device there again: fed every channel and SysEx
// message in the order they would have been sent, it gives them back chased,
// for a song that is to start sounding from that point.
#pragma once

#include <array>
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

class ChannelChase {
 public:
  ChannelChase();

  void Clear();
  // A channel message, status 0x80..0xEF; data2 is 0 for one with one data byte.
  void Channel(uint8_t status, uint8_t data1, uint8_t data2);
  void SysEx(const SysExRef& message);

  // In order: the SysEx messages as they came; then channel by channel its
  // bank select and program, its controllers in the order of their last
  // change (the RPN and NRPN selections with their data entries and
  // increments in the order they came), its pitch bend and its channel pressure.
  std::vector<ChasedMessage> Messages() const;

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
    std::array<int64_t, 128> lastOrder;  // per controller: its last change, or kNone
    std::array<uint8_t, 128> lastValue;
    std::vector<Controller> parameterRun;  // the RPN / NRPN messages, in their order
    int32_t bend = kNone;                  // 14 bits
    int16_t pressure = kNone;
    int64_t nextOrder = 0;
  };

  void ControlChange(ChannelState& c, uint8_t number, uint8_t value);
  void ResetAllControllers(ChannelState& c);
  static void AppendChannel(const ChannelState& c, uint8_t channel,
                            std::vector<ChasedMessage>& out);

  std::vector<SysExRef> sysEx_;
  std::array<ChannelState, 16> channels_;
};

}  // namespace Mdl_Midi
