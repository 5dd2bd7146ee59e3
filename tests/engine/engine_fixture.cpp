/*
 * Builds one-track songs, turns the engine's stream buffer back into events for the tests to
 * check, and runs the tests under a Qt application.
 */
#include "engine_fixture.h"

#include <QCoreApplication>
#include <cstring>

namespace enginetest {

Bytes Song(const Bytes& events) { return Smf(0, 96, {Track(events)}); }

std::vector<Event> DecodeBuffer(const Mdl_Midi::PlayerState& s) {
  const auto word = [&](size_t at) {
    uint32_t w;
    std::memcpy(&w, s.StreamBuf.data() + at, 4);
    return w;
  };
  std::vector<Event> events;
  size_t at = 0;
  while (at < s.StreamHdr.dwBytesRecorded) {
    Event e;
    e.offset = static_cast<int32_t>(at);
    e.delta = static_cast<int32_t>(word(at));
    // The second word, at offset 4, is passed over.
    e.word = word(at + 8);
    at += 12;
    if (e.word & 0x80000000u) {
      // The low 24 bits give the parameters' length, which is padded to whole words: 5 bytes take
      // up 8.
      const size_t padded = ((e.word & 0xFFFFFFu) + 3) & ~size_t{3};
      e.params.assign(s.StreamBuf.begin() + static_cast<std::ptrdiff_t>(at),
                      s.StreamBuf.begin() + static_cast<std::ptrdiff_t>(at + padded));
      at += padded;
    }
    events.push_back(std::move(e));
  }
  return events;
}

}  // namespace enginetest

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
