// Shared pieces of the engine tests: songs built from bytes, and a player
// whose notify queue the test drives by hand, so that StreamDone runs on the
// test's thread exactly when the test says.
#pragma once

#include <gtest/gtest.h>

#include <QStringList>
#include <QTemporaryDir>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "engine/mdl_midi.h"
#include "engine_harness.h"
#include "smf_bytes.h"

namespace enginetest {

using smf::Be32;
using smf::Bytes;
using smf::Cat;
using smf::Header;
using smf::Smf;
using smf::Text;
using smf::Track;
using smf::TrackAt;
using smf::Vlq;

// A one-track format-0 song at 96 ticks per quarter note.
Bytes Song(const Bytes& events);

// One stream event as it stands in StreamBuf.
struct Event {
  int32_t offset = 0;
  int32_t delta = 0;
  uint32_t word = 0;
  Bytes params;
};
// The events of the player's last hand-over.
std::vector<Event> DecodeBuffer(const Mdl_Midi::PlayerState& s);

// The shared engine harness on the virtual clock, its view letting one song
// end before playback runs out.
class EngineTest : public ::testing::Test, public harness::EngineHarness {
 protected:
  EngineTest() { ResetView(); }

  void ResetView() {
    view = harness::TestView{};
    view.songsToPlay = 1;
  }
  int32_t Play(const Bytes& song) { return PlayList({Write(song)}); }
  Mdl_Midi::PlayerState& State() { return StateOf(player); }
  std::vector<Event> DecodeBuffer() { return enginetest::DecodeBuffer(StateOf(player)); }

  std::shared_ptr<midi::EventLog>& log = logs[0];  // where device positions 0 and 1 play
};

}  // namespace enginetest
