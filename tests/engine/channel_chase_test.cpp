#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/channel_chase.h"

namespace {

using Mdl_Midi::ChannelChase;
using Mdl_Midi::ChasedMessage;
using Mdl_Midi::SysExRef;

// A message fed or chased: three bytes of a channel message, or a SysEx by its place.
struct Msg {
  uint8_t status = 0, data1 = 0, data2 = 0;
  int32_t sysExAt = -1;
};
Msg C(uint8_t status, uint8_t data1, uint8_t data2 = 0) { return {status, data1, data2}; }
Msg SysEx(int32_t at) { return {0xF0, 0, 0, at}; }

std::vector<ChasedMessage> Chase(const std::vector<Msg>& in) {
  ChannelChase chase;
  for (const Msg& m : in) {
    if (m.sysExAt >= 0) {
      chase.SysEx(SysExRef{0xF0, m.sysExAt, 5});
    } else {
      chase.Channel(m.status, m.data1, m.data2);
    }
  }
  return chase.Messages();
}

std::vector<ChasedMessage> Expected(const std::vector<Msg>& out) {
  std::vector<ChasedMessage> messages;
  for (const Msg& m : out) {
    ChasedMessage c;
    if (m.sysExAt >= 0) {
      c.sysEx = SysExRef{0xF0, m.sysExAt, 5};
    } else {
      c.word = m.status | uint32_t{m.data1} << 8 | uint32_t{m.data2} << 16;
    }
    messages.push_back(c);
  }
  return messages;
}

struct Case {
  const char* what;
  std::vector<Msg> in;
  std::vector<Msg> out;
};

TEST(ChannelChaseTest, KeepsWhatIsInForceInSendingOrder) {
  const Case cases[] = {
      {"nothing fed, nothing chased", {}, {}},
      {"notes and key pressure are not chased",
       {C(0x90, 60, 100), C(0xA0, 60, 20), C(0x80, 60, 0)}, {}},
      {"the last program and bank win; the bank goes first",
       {C(0xC0, 5), C(0xB0, 0, 1), C(0xC0, 7), C(0xB0, 32, 3), C(0xB0, 0, 2)},
       {C(0xB0, 0, 2), C(0xB0, 32, 3), C(0xC0, 7)}},
      {"a controller's last value, in the order of the last changes",
       {C(0xB0, 7, 50), C(0xB0, 10, 64), C(0xB0, 7, 90)}, {C(0xB0, 10, 64), C(0xB0, 7, 90)}},
      {"sound off, notes off and the mode messages are not chased",
       {C(0xB0, 120, 0), C(0xB0, 123, 0), C(0xB0, 124, 0), C(0xB0, 126, 1), C(0xB0, 127, 0),
        C(0xB0, 122, 127)},
       {C(0xB0, 122, 127)}},
      {"a reset clears the controllers it resets, bend and pressure, not volume or pan",
       {C(0xB0, 1, 80), C(0xB0, 7, 90), C(0xB0, 10, 20), C(0xB0, 64, 127), C(0xE0, 0, 80),
        C(0xD0, 30), C(0xB0, 121, 0), C(0xB0, 11, 100)},
       {C(0xB0, 7, 90), C(0xB0, 10, 20), C(0xB0, 121, 0), C(0xB0, 11, 100)}},
      {"bend and pressure after a reset stay, last values, after the controllers",
       {C(0xE0, 1, 2), C(0xB0, 121, 0), C(0xD0, 40), C(0xE0, 5, 70), C(0xD0, 41)},
       {C(0xB0, 121, 0), C(0xE0, 5, 70), C(0xD0, 41)}},
      {"RPN and NRPN selections keep their data entries in their order",
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12), C(0xB0, 38, 0), C(0xB0, 7, 100),
        C(0xB0, 99, 1), C(0xB0, 98, 8), C(0xB0, 96, 0), C(0xB0, 97, 0)},
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12), C(0xB0, 38, 0), C(0xB0, 7, 100),
        C(0xB0, 99, 1), C(0xB0, 98, 8), C(0xB0, 96, 0), C(0xB0, 97, 0)}},
      {"a data entry right after the same one overwrites it",
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 2), C(0xB0, 6, 12)},
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12)}},
      {"increments and decrements count each time",
       {C(0xB0, 99, 1), C(0xB0, 98, 8), C(0xB0, 96, 0), C(0xB0, 96, 0), C(0xB0, 97, 0)},
       {C(0xB0, 99, 1), C(0xB0, 98, 8), C(0xB0, 96, 0), C(0xB0, 96, 0), C(0xB0, 97, 0)}},
      {"the parameters' values outlive a reset, which then nulls the selection",
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12), C(0xB0, 121, 0)},
       {C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12), C(0xB0, 121, 0)}},
      {"channels in order, each whole",
       {C(0xC3, 9), C(0xB1, 7, 1), C(0xC1, 2), C(0xE3, 0, 64)},
       {C(0xC1, 2), C(0xB1, 7, 1), C(0xC3, 9), C(0xE3, 0, 64)}},
      {"SysEx messages first, all of them in their order",
       {C(0xC0, 1), SysEx(40), C(0xB0, 7, 3), SysEx(10), SysEx(40)},
       {SysEx(40), SysEx(10), SysEx(40), C(0xC0, 1), C(0xB0, 7, 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chase(c.in), Expected(c.out)) << c.what;
  }
}

TEST(ChannelChaseTest, ClearForgetsEverything) {
  ChannelChase chase;
  chase.Channel(0xC5, 3, 0);
  chase.SysEx(SysExRef{0xF7, 1, 2});
  chase.Clear();
  EXPECT_TRUE(chase.Messages().empty());
}

}  // namespace
