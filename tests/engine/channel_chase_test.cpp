/*
 * Feeds short message sequences to a ChannelChase and compares the messages it hands back with the
 * list expected to restore the same state on a device. Cases are written as Msg values: Chase
 * plays the input in, and Expected turns the wanted output into the same ChasedMessage type, so
 * one comparison covers the whole list, order included. SysEx messages are named by an index that
 * both helpers resolve through the shared kSong. An optional second list stands for what the whole
 * song uses, and brings the defaults of what is not yet set into the result.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/channel_chase.h"

namespace {

using Mdl_Midi::ChannelChase;
using Mdl_Midi::ChannelUse;
using Mdl_Midi::ChasedMessage;
using Mdl_Midi::SysExRef;

// The SysEx messages the cases use, as a song holds them: behind their 0xF0
// and length, or an escape's bytes.
enum SysExName { kGmOn, kGm2On, kGsReset, kXgOn, kEscapedGmOn, kGsVolume, kXgOther, kShort };
// The order must match SysExName, whose values index this table and kSong.refs alike. kShort is
// the first three bytes of kGmOn, so it breaks off before the two can be told from kGm2On.
const std::vector<std::vector<uint8_t>> kBodies = {
    {0x7E, 0x7F, 0x09, 0x01, 0xF7},
    {0x7E, 0x10, 0x09, 0x03, 0xF7},
    {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x7F, 0x00, 0x41, 0xF7},
    {0x43, 0x12, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
    {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7},
    {0x41, 0x10, 0x42, 0x12, 0x40, 0x00, 0x04, 0x7F, 0x3D, 0xF7},
    {0x43, 0x22, 0x4C, 0x00, 0x00, 0x7E, 0x00, 0xF7},
    {0x7E, 0x7F, 0x09},
};

// Lays the bodies end to end in one buffer, with one ref for each that gives its status, offset
// and length.
struct SongBytes {
  std::vector<uint8_t> bytes;
  std::vector<SysExRef> refs;
  SongBytes() {
    for (size_t k = 0; k < kBodies.size(); ++k) {
      // Only the escaped body is stored under 0xF7, so it carries its own 0xF0 as its first byte;
      // the others leave that byte to the status.
      const uint8_t status = k == kEscapedGmOn ? 0xF7 : 0xF0;
      // The offset is the buffer's size before this body goes in, so the ref must be made before
      // the insert: the first body gets offset 0 and length 5, the second offset 5.
      refs.push_back({status, static_cast<int32_t>(bytes.size()),
                      static_cast<int32_t>(kBodies[k].size())});
      bytes.insert(bytes.end(), kBodies[k].begin(), kBodies[k].end());
    }
  }
};
// Its constructor reads kBodies, which must therefore stay defined above it: objects in one source
// file are initialized in the order they stand.
const SongBytes kSong;

// A message fed or chased: three bytes of a channel message, or a SysEx.
struct Msg {
  uint8_t status = 0, data1 = 0, data2 = 0;
  // An index into kSong.refs; -1 marks a channel message, and the sign alone decides how Chase and
  // Expected read a Msg.
  int sysEx = -1;
};
// data2 may be left out for messages with a single data byte, such as a program change; sysEx
// keeps its -1.
Msg C(uint8_t status, uint8_t data1, uint8_t data2 = 0) { return {status, data1, data2}; }
Msg SysEx(SysExName name) { return {0xF0, 0, 0, name}; }

// use: the messages a whole song holds, for a device that keeps its state.
std::vector<ChasedMessage> Chase(const std::vector<Msg>& in,
                                 const std::vector<Msg>* use = nullptr) {
  // A new chase for each call, so that no case sees what another one fed.
  ChannelChase chase;
  for (const Msg& m : in) {
    if (m.sysEx >= 0) {
      // The ref holds only an offset, so the buffer it counts from has to go with it.
      chase.SysEx(kSong.refs[m.sysEx], kSong.bytes.data());
    } else {
      chase.Channel(m.status, m.data1, m.data2);
    }
  }
  if (!use) return chase.Messages();
  ChannelUse used;
  // This loop does not look at sysEx, so a use list must hold channel messages only.
  for (const Msg& m : *use) used.Channel(m.status, m.data1, m.data2);
  return chase.Messages(&used);
}

std::vector<ChasedMessage> Expected(const std::vector<Msg>& out) {
  std::vector<ChasedMessage> messages;
  for (const Msg& m : out) {
    ChasedMessage c;
    if (m.sysEx >= 0) {
      c.sysEx = kSong.refs[m.sysEx];
    } else {
      // Status in the lowest byte, then data1, then data2: C(0xB0, 7, 90) becomes 0x5A07B0.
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

// Controllers are expected by the time of their last change: 7, 10, 7 comes back as 10, 7. A
// controller reset is chased too and keeps its place, since a value sent after it would be lost if
// the reset came later. A bank selected after the last program follows it, controller 0 before 32
// even when 32 was fed first.
TEST(ChannelChaseTest, KeepsWhatIsInForceInSendingOrder) {
  const Case cases[] = {
      {"nothing fed, nothing chased", {}, {}},
      {"notes and key pressure are not chased",
       {C(0x90, 60, 100), C(0xA0, 60, 20), C(0x80, 60, 0)}, {}},
      {"the last program goes with the bank selected when it came, the bank since after it",
       {C(0xC0, 5), C(0xB0, 0, 1), C(0xC0, 7), C(0xB0, 32, 3), C(0xB0, 0, 2)},
       {C(0xB0, 0, 1), C(0xC0, 7), C(0xB0, 0, 2), C(0xB0, 32, 3)}},
      {"a bank selected again as it was goes once",
       {C(0xB0, 0, 8), C(0xC0, 4), C(0xB0, 0, 8)}, {C(0xB0, 0, 8), C(0xC0, 4)}},
      {"a bank with no program goes alone", {C(0xB2, 0, 8)}, {C(0xB2, 0, 8)}},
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
       {C(0xC0, 1), SysEx(kGsVolume), C(0xB0, 7, 3), SysEx(kXgOther), SysEx(kGsVolume)},
       {SysEx(kGsVolume), SysEx(kXgOther), SysEx(kGsVolume), C(0xC0, 1), C(0xB0, 7, 3)}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Chase(c.in), Expected(c.out)) << c.what;
  }
}

// A reset the device understands clears what came before it, SysEx and
// channels alike; others, and a cut-off one, do not.
TEST(ChannelChaseTest, AResetClearsWhatCameBefore) {
  // One of each kind a reset has to clear: a program and a controller on channel 1, a bend on
  // channel 2, and a SysEx.
  const std::vector<Msg> before = {C(0xC0, 5), C(0xB0, 7, 50), SysEx(kGsVolume), C(0xE1, 0, 70)};
  // Uses the same two channels again, so that anything left over from before the reset would show
  // up beside these.
  const std::vector<Msg> after = {C(0xB0, 10, 20), C(0xC1, 9)};
  for (SysExName reset : {kGmOn, kGm2On, kGsReset, kXgOn, kEscapedGmOn}) {
    std::vector<Msg> in = before;
    in.push_back(SysEx(reset));
    in.insert(in.end(), after.begin(), after.end());
    EXPECT_EQ(Chase(in), Expected({SysEx(reset), C(0xB0, 10, 20), C(0xC1, 9)})) << reset;
  }
  // Nothing is cleared here, so everything fed before is expected back, with the SysEx messages
  // moved ahead of the channels.
  for (SysExName other : {kXgOther, kShort}) {
    std::vector<Msg> in = before;
    in.push_back(SysEx(other));
    EXPECT_EQ(Chase(in), Expected({SysEx(kGsVolume), SysEx(other), C(0xC0, 5), C(0xB0, 7, 50),
                                   C(0xE1, 0, 70)}))
        << other;
  }
}

// Puts the parts together in order, so that the expected lists below can share their blocks and
// leave out or replace single ones.
std::vector<Msg> Join(std::initializer_list<std::vector<Msg>> parts) {
  std::vector<Msg> all;
  for (const std::vector<Msg>& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// On a device that keeps its state, what the whole song uses and has not set
// by the target goes back to its default first; a reset before the target
// does that itself.
TEST(ChannelChaseTest, PutsBackWhatTheSongUsesLater) {
  // Only which messages occur counts, not their values: volume 20 here goes back to 100.
  // Controller 0 alone brings back both bank bytes, while 99, 121 and 122 add nothing to the
  // expected defaults.
  const std::vector<Msg> later = {
      C(0xC0, 9),      C(0xB0, 0, 3),   C(0xB0, 1, 90),  C(0xB0, 7, 20),  C(0xB0, 8, 1),
      C(0xB0, 11, 5),  C(0xB0, 64, 127), C(0xB0, 74, 9), C(0xE0, 1, 2),   C(0xD0, 40),
      C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 12),  C(0xB0, 100, 2), C(0xB0, 99, 5),
      C(0xB0, 122, 0), C(0xB0, 121, 0)};
  // Bend range 2 semitones, coarse tuning centred, then no parameter selected.
  const std::vector<Msg> parameters = {
      C(0xB0, 101, 0), C(0xB0, 100, 0), C(0xB0, 6, 2),  C(0xB0, 38, 0),    C(0xB0, 101, 0),
      C(0xB0, 100, 2), C(0xB0, 6, 64),  C(0xB0, 38, 0), C(0xB0, 101, 127), C(0xB0, 100, 127)};
  // Controller 1 is kept out of this block because one case sets it, and its default must then be
  // missing.
  const std::vector<Msg> controllers = {C(0xB0, 7, 100), C(0xB0, 8, 64), C(0xB0, 11, 127),
                                        C(0xB0, 64, 0), C(0xB0, 74, 64)};
  // Data bytes 0 and 64 are the bend's centre: 64 * 128 = 8192 in a range of 0 to 16383.
  const std::vector<Msg> bendAndPressure = {C(0xE0, 0, 64), C(0xD0, 0)};
  const std::vector<Msg> allDefaults = Join({{C(0xB0, 0, 0), C(0xB0, 32, 0), C(0xC0, 0)},
                                             parameters, {C(0xB0, 1, 0)}, controllers,
                                             bendAndPressure});
  // The defaults fill in only what the input leaves open. In the third case bank controller 0 is
  // set to 5, so only 32 gets its default; controller 1 loses its default and goes with its own
  // value after the others; pressure was not set and still goes to 0 behind the bend.
  const Case cases[] = {
      {"nothing set yet: everything used to its default", {}, allDefaults},
      {"another channel keeps its own state", {C(0xB1, 7, 20)},
       Join({allDefaults, {C(0xB1, 7, 20)}})},
      {"what is set at the target wins, after the defaults",
       {C(0xB0, 0, 5), C(0xC0, 7), C(0xB0, 1, 33), C(0xE0, 3, 3)},
       Join({{C(0xB0, 0, 5), C(0xB0, 32, 0), C(0xC0, 7)}, parameters, controllers,
             {C(0xB0, 1, 33), C(0xE0, 3, 3), C(0xD0, 0)}})},
      {"a bank selected after the program is put back with it",
       {C(0xC0, 7), C(0xB0, 0, 5)},
       Join({{C(0xB0, 0, 0), C(0xB0, 32, 0), C(0xC0, 7), C(0xB0, 0, 5)}, parameters,
             {C(0xB0, 1, 0)}, controllers, bendAndPressure})},
      {"a reset before the target puts back everything itself",
       {SysEx(kGmOn), C(0xB0, 7, 80)},
       {SysEx(kGmOn), C(0xB0, 7, 80)}},
  };
  for (const Case& c : cases) EXPECT_EQ(Chase(c.in, &later), Expected(c.out)) << c.what;
}

TEST(ChannelChaseTest, ClearForgetsEverything) {
  ChannelChase chase;
  chase.Channel(0xC5, 3, 0);
  // The reset is itself chased, so the list would hold at least this message if Clear left
  // anything behind.
  chase.SysEx(kSong.refs[kGmOn], kSong.bytes.data());
  chase.Clear();
  EXPECT_TRUE(chase.Messages().empty());
}

}  // namespace
