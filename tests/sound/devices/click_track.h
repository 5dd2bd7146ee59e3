// A click track at irregular times with a tempo change, as stream events, as
// a Standard MIDI File, and as the times the timeline puts its clicks at; and
// the onsets found in rendered audio.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sound/stream/midi_stream.h"

namespace devtest {

constexpr uint32_t kDivision = 480;

struct TrackEvent {
  uint32_t tick;   // absolute
  uint32_t event;  // a MIDIEVENT event word: short message or tempo
};

// Clicks (a wood block on the drum channel) with their note-offs, and a
// tempo change part-way.
std::vector<TrackEvent> ClickTrack();
// A busier track: notes on four channels at irregular ticks, some at the
// same tick, with controller changes; notes of them at 120 beats a minute.
std::vector<TrackEvent> BusyTrack(uint32_t notes);

// Seconds from the start to each click at tempo rate 1.
std::vector<double> ClickSeconds();
// The same track as a format 0 file.
std::string WriteClickSmf(const std::string& path);

// Seconds on the timeline of an absolute tick of a track's events.
double SecondsAt(const std::vector<TrackEvent>& track, uint32_t tick);

// The stream buffer for track: 12-byte MIDIEVENTs with tick deltas.
std::vector<uint8_t> StreamBuffer(const std::vector<TrackEvent>& track);

// Where sounds start: each first frame above threshold after at least
// minGap seconds below it. In seconds.
std::vector<double> Onsets(const std::vector<float>& mono, double rate, float threshold,
                           double minGap = 0.15);

// For each onset, its distance to the expected time; max - min is the spread.
std::vector<double> Offsets(const std::vector<double>& onsets, const std::vector<double>& expected);
double Spread(const std::vector<double>& offsets);

}  // namespace devtest
