/*
 * Builds MIDI tracks with known timing and measures how closely recorded sound follows them.
 * ClickTrack gives the events in tick order; the same events can be written as a MIDI file, packed
 * into a stream buffer, or turned into expected times in seconds. On the recording's side, Onsets
 * finds the clicks, Offsets subtracts the expected times, and Spread reduces the differences to
 * one figure. The conversions subtract neighbouring ticks without a sign, so a track must be
 * sorted before it reaches them.
 */
#include "click_track.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace devtest {
namespace {

constexpr uint32_t kFirstTempo = 500000;
constexpr uint32_t kSecondTempo = 400000;
// Lies between the end of the click at 2222, tick 2282, and the click at 2600, so no note sounds
// across the tempo change.
constexpr uint32_t kTempoChangeTick = 2400;
// The gaps vary from 255 to 460 ticks, so pairing a click with the wrong neighbour shows up as
// uneven offsets.
constexpr uint32_t kClickTicks[] = {240,  700,  1111, 1500, 1870, 2222, 2600, 3011,
                                    3333, 3700, 4141, 4500, 4879, 5300, 5555, 6000};

// The event type takes the top byte, so the tempo must fit in the lower 24 bits.
uint32_t TempoWord(uint32_t micros) { return (midi::MEVT_TEMPO << 24) | micros; }

// Collects groups of 7 bits from the low end, then writes them in reverse. Each group but the last
// written has its top bit set: 400 gives 0x10, then 0x83, and goes out as 83 10. Five bytes are
// enough for 32 bits.
void PutVarLen(std::string& out, uint32_t v) {
  char bytes[5];
  int n = 0;
  bytes[n++] = static_cast<char>(v & 0x7F);
  while (v >>= 7) bytes[n++] = static_cast<char>(0x80 | (v & 0x7F));
  while (n) out += bytes[--n];
}

void Put32(std::string& out, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) out += static_cast<char>((v >> s) & 0xFF);
}

}  // namespace

std::vector<TrackEvent> ClickTrack() {
  // The status byte is the lowest: C9 selects program 0 on channel 10, 99 starts note 76 at
  // velocity 127, and 89 ends it 60 ticks later.
  std::vector<TrackEvent> track{{0, TempoWord(kFirstTempo)}, {0, 0x0000C9u}};
  for (uint32_t tick : kClickTicks) {
    track.push_back({tick, 0x7F4C99u});
    track.push_back({tick + 60, 0x004C89u});
  }
  track.push_back({kTempoChangeTick, TempoWord(kSecondTempo)});
  // The tempo change was appended last and has to move to its place. A stable sort keeps events of
  // one tick in the order they were added, so the first tempo stays ahead of the program change.
  std::stable_sort(track.begin(), track.end(),
                   [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
  return track;
}

std::vector<TrackEvent> BusyTrack(uint32_t notes) {
  std::vector<TrackEvent> t{{0, TempoWord(kFirstTempo)}};
  uint32_t tick = 10;
  // Spreads the notes over four channels and pitches 48 to 83.
  for (uint32_t i = 0; i < notes; ++i) {
    const uint32_t ch = i % 4;
    const uint32_t note = 48 + (i * 7) % 36;
    t.push_back({tick, 0x90u | ch | (note << 8) | (100u << 16)});
    t.push_back({tick + 37, 0x80u | ch | (note << 8)});
    if (i % 10 == 0) t.push_back({tick, 0xB0u | ch | (7u << 8) | ((i & 0x7F) << 16)});
    // After every third note the tick stands still, so the next note starts together with it; the
    // other steps are 13 to 73 ticks.
    tick += (i % 3 == 0) ? 0 : 13 + (i * 29) % 61;
  }
  std::stable_sort(t.begin(), t.end(),
                   [](const TrackEvent& a, const TrackEvent& b) { return a.tick < b.tick; });
  return t;
}

// Adds up one stretch per tempo, then the rest up to the tick. For tick 2600 of the click track
// that is 2400 x 0.5 s plus 200 x 0.4 s, divided by kDivision. Stopping at the first later event
// relies on the sorted order.
double SecondsAt(const std::vector<TrackEvent>& track, uint32_t tick) {
  double seconds = 0;
  uint32_t from = 0;
  uint32_t tempo = 500000;
  for (const TrackEvent& e : track) {
    if (e.tick > tick) break;
    if ((e.event >> 24) != midi::MEVT_TEMPO) continue;
    seconds += static_cast<double>(e.tick - from) * tempo / 1e6 / kDivision;
    from = e.tick;
    tempo = e.event & 0xFFFFFF;
  }
  return seconds + static_cast<double>(tick - from) * tempo / 1e6 / kDivision;
}

std::vector<double> ClickSeconds() {
  const auto track = ClickTrack();
  std::vector<double> out;
  for (uint32_t tick : kClickTicks) out.push_back(SecondsAt(track, tick));
  return out;
}

// The body is built first because its size goes into the track header. A file stores the wait
// since the previous event, not the tick itself.
std::string WriteClickSmf(const std::string& path) {
  std::string body;
  uint32_t now = 0;
  for (const TrackEvent& e : ClickTrack()) {
    PutVarLen(body, e.tick - now);
    now = e.tick;
    if ((e.event >> 24) == midi::MEVT_TEMPO) {
      // In a file the tempo is a meta event with three bytes, high byte first.
      body += "\xFF\x51\x03";
      for (int s = 16; s >= 0; s -= 8) body += static_cast<char>((e.event >> s) & 0xFF);
      continue;
    }
    // A program change has one data byte, the track's other channel events two.
    const int size = (e.event & 0xF0) == 0xC0 ? 2 : 3;
    for (int i = 0; i < size; ++i) body += static_cast<char>((e.event >> (8 * i)) & 0xFF);
  }
  // The length is given because the text starts with a NUL, which would otherwise end it at once.
  body += std::string("\x00\xFF\x2F\x00", 4);
  std::string file = "MThd";
  Put32(file, 6);
  file += std::string("\x00\x00\x00\x01", 4);
  file += static_cast<char>(kDivision >> 8);
  file += static_cast<char>(kDivision & 0xFF);
  file += "MTrk";
  Put32(file, static_cast<uint32_t>(body.size()));
  file += body;
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(file.data(), 1, file.size(), f);
    std::fclose(f);
  }
  return path;
}

// Each event becomes three 32-bit words, low byte first: the wait since the previous event, a
// zero, and the event word. That makes 12 bytes an event.
std::vector<uint8_t> StreamBuffer(const std::vector<TrackEvent>& track) {
  std::vector<uint8_t> buf;
  uint32_t now = 0;
  for (const TrackEvent& e : track) {
    const uint32_t words[3] = {e.tick - now, 0, e.event};
    now = e.tick;
    for (uint32_t w : words)
      for (int i = 0; i < 4; ++i) buf.push_back(static_cast<uint8_t>(w >> (8 * i)));
  }
  return buf;
}

// A loud sample starts a new onset when more than minGap has passed since the last loud one, not
// since the last onset, so a long click counts once. At a rate of 1000 and a gap of 0.1 s, sound
// up to sample 50 and again at 160 gives a second onset at 0.16 s.
std::vector<double> Onsets(const std::vector<float>& mono, double rate, float threshold,
                           double minGap) {
  std::vector<double> out;
  const auto gap = static_cast<size_t>(minGap * rate);
  size_t lastLoud = 0;
  bool heard = false;
  for (size_t i = 0; i < mono.size(); ++i) {
    if (std::abs(mono[i]) < threshold) continue;
    if (!heard || i - lastLoud > gap) out.push_back(static_cast<double>(i) / rate);
    lastLoud = i;
    heard = true;
  }
  return out;
}

// Pairs by position and stops at the shorter list, so one missed click shifts all pairs after it.
std::vector<double> Offsets(const std::vector<double>& onsets, const std::vector<double>& expected) {
  std::vector<double> out;
  for (size_t i = 0; i < onsets.size() && i < expected.size(); ++i)
    out.push_back(onsets[i] - expected[i]);
  return out;
}

// A constant delay cancels out: offsets of 0.010 and 0.012 give 0.002. No offsets give 0, so a
// caller must check separately that clicks were heard.
double Spread(const std::vector<double>& offsets) {
  if (offsets.empty()) return 0;
  const auto [lo, hi] = std::minmax_element(offsets.begin(), offsets.end());
  return *hi - *lo;
}

}  // namespace devtest
