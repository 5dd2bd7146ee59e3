/*
 * Feeds hand-built record buffers to EventQueue and checks the events that come out, with their
 * ticks and bytes. Parse runs one buffer through a fresh queue from tick 0; Drain flattens what is
 * queued into Taken values, which stay valid after the queue is gone and compare as whole lists.
 * The done marker that closes a buffer is kept in those lists, so its place and tick are checked
 * too.
 */
#include "sound/stream/event_queue.h"

#include <gtest/gtest.h>

#include "stream_support.h"

namespace midi {
namespace {

using test::BufferWriter;
using test::Bytes;
using Kind = QueuedEvent::Kind;

struct Taken {
  Kind kind;
  int64_t tick;
  Bytes bytes;  // Short and Long: the message; Tempo: empty
  bool operator==(const Taken&) const = default;
};

void PrintTo(const Taken& t, std::ostream* os) {
  *os << "{kind " << static_cast<int>(t.kind) << ", tick " << t.tick << ", " << t.bytes.size()
      << " bytes}";
}

std::vector<Taken> Drain(EventQueue& q) {
  std::vector<Taken> out;
  for (; !q.empty(); q.pop()) {
    const QueuedEvent& e = q.front();
    Bytes bytes;
    if (e.kind == Kind::Short) {
      // The first byte of the message sits lowest in the word: 0x00643C90 with size 3 gives 0x90,
      // 60, 100.
      for (int i = 0; i < e.size; ++i) bytes.push_back(static_cast<uint8_t>(e.word >> (8 * i)));
    } else if (e.HasBytes()) {
      bytes.assign(q.bytes(e), q.bytes(e) + e.length);
    }
    out.push_back({e.kind, e.tick, bytes});
  }
  return out;
}

// size is the recorded length and may be below data.size(), which is how a test cuts a record
// short.
std::vector<Taken> Parse(const Bytes& data, uint32_t size) {
  EventQueue q;
  int64_t tick = 0;
  MIDIHDR header;
  q.append(data.data(), size, tick, &header, 1);
  return Drain(q);
}

TEST(ShortMessageLength, FollowsTheStatusByte) {
  const std::pair<uint8_t, size_t> cases[] = {
      {0x00, 0}, {0x7F, 0}, {0x80, 3}, {0x9F, 3}, {0xAF, 3}, {0xB0, 3}, {0xC0, 2}, {0xDF, 2},
      {0xE5, 3}, {0xF0, 0}, {0xF1, 2}, {0xF2, 3}, {0xF3, 2}, {0xF6, 1}, {0xF7, 0}, {0xF8, 1},
      {0xFE, 1}, {0xFF, 1}};
  // The unary plus makes a failure print the status as a number, not as a character.
  for (auto [status, length] : cases) EXPECT_EQ(ShortMessageLength(status), length) << +status;
}

// Deltas of records that yield no event still count: the comment lands on 15 + 3 + 2 = 20, past
// the nop, and the last message on 20 + 0 + 1 + 4 = 25.
TEST(EventQueue, ReadsEachKindWithAbsoluteTicks) {
  BufferWriter w;
  w.shortMsg(0, 0x90, 60, 100)
      .tempo(10, 250000)
      .longMsg(5, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7})
      .nop(3)
      .raw(2, 0x82000003u, {'a', 'b', 'c', 0})  // a comment: its text
      .raw(0, 0x84000002u, {0xAA, 0xBB, 0, 0})  // an unknown long type: skipped with its bytes
      .tempo(1, 0)                              // tempo 0: nothing
      .shortMsg(4, 0x40, 1, 2)                  // a data byte as status: nothing
      .shortMsg(0, 0xC3, 7, 99);
  EXPECT_EQ(Parse(w.bytes, static_cast<uint32_t>(w.bytes.size())),
            (std::vector<Taken>{{Kind::Short, 0, {0x90, 60, 100}},
                                {Kind::Tempo, 10, {}},
                                {Kind::Long, 15, {0xF0, 0x7E, 0x7F, 0x09, 0x01, 0xF7}},
                                {Kind::Comment, 20, {'a', 'b', 'c'}},
                                {Kind::Short, 25, {0xC3, 7}},
                                {Kind::BufferDone, 25, {}}}));
}

TEST(EventQueue, RecordRunningPastTheRecordedBytesEndsTheParse) {
  struct Case {
    const char* name;
    Bytes data;
    uint32_t recorded;
  };
  const Bytes two = BufferWriter().shortMsg(1, 0xF8).shortMsg(2, 0xFA).bytes;
  const Bytes longCut = BufferWriter().shortMsg(1, 0xF8).longMsg(2, {0xF0, 1, 2, 3, 0xF7}).bytes;
  // A record takes 12 bytes before its parameters, so 20 ends just before the second event word.
  // The long message pads 5 bytes to 8: one byte less cuts only padding, yet the record is
  // dropped. The marker stays at tick 1, as the cut record's delta is not added.
  const Case cases[] = {
      {"short record cut in its event word", two, 20},
      {"long record's parameters cut", longCut, static_cast<uint32_t>(longCut.size() - 1)},
      {"long length beyond the buffer",
       BufferWriter().shortMsg(1, 0xF8).raw(2, 0x80FFFFFFu).bytes, 24},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Parse(c.data, c.recorded), (std::vector<Taken>{{Kind::Short, 1, {0xF8}},
                                                             {Kind::BufferDone, 1, {}}}))
        << c.name;
  }
}

TEST(EventQueue, KeepsLongBytesRightWhileBuffersComeAndGo) {
  // A client that always keeps a buffer queued: consumed events are dropped
  // from the front as new ones arrive.
  EventQueue q;
  // Shared by both appends: the first leaves it at 2, so the second buffer's delta of 1 gives tick
  // 3.
  int64_t tick = 0;
  MIDIHDR a, b;
  const Bytes first = BufferWriter().longMsg(1, {0xF0, 1, 0xF7}).longMsg(1, {0xF0, 2, 0xF7}).bytes;
  const Bytes second = BufferWriter().longMsg(1, {0xF0, 3, 3, 0xF7}).bytes;
  q.append(first.data(), static_cast<uint32_t>(first.size()), tick, &a, 1);
  q.pop();
  q.append(second.data(), static_cast<uint32_t>(second.size()), tick, &b, 1);
  const std::vector<Taken> rest = Drain(q);
  ASSERT_EQ(rest.size(), 4u);
  EXPECT_EQ(rest[0], (Taken{Kind::Long, 2, {0xF0, 2, 0xF7}}));
  EXPECT_EQ(rest[2], (Taken{Kind::Long, 3, {0xF0, 3, 3, 0xF7}}));
  EXPECT_EQ(rest[3].kind, Kind::BufferDone);
}

TEST(EventQueue, EmptyBufferIsJustItsDoneMarker) {
  EXPECT_EQ(Parse({}, 0), (std::vector<Taken>{{Kind::BufferDone, 0, {}}}));
}

}  // namespace
}  // namespace midi
