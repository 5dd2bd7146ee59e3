// The player's engine: loads a song, turns its tracks into stream buffers,
// keeps them flowing and moves along the playlist.
//
// Threads: everything here runs on the engine's thread (the window's). The
// stream's notification reaches StreamDone there through the stream service's
// notify queue, so PlayerState needs no lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <vector>

#include "engine/player_view.h"
#include "engine/track_merge.h"
#include "platform/midi/midi_stream.h"

namespace Mdl_Midi {

constexpr int32_t kStreamBufSize = 6400;
constexpr int32_t kRoomLimit = 6388;  // see the rules of room in FillStreamBuffer
constexpr int32_t kLoadTempo = 400000;

struct PlayerState {
  midi::HMIDISTRM hStream = 0;
  int32_t TimeDiv = 0;
  int32_t Tempo = 0;
  bool Playing = false;
  bool LoopOne = false;
  bool Looped = false;
  std::vector<int32_t> TrackPos;
  std::vector<int32_t> TrackTop;
  std::vector<uint8_t> TrackStatus;
  std::vector<int32_t> TrackWait;  // exact for CurTrack; a waiting track's ticks are in Merge
  int32_t CurTrack = 0;
  int32_t SentTicks = 0;
  int32_t TrackCount = 0;
  std::vector<int32_t> TrackEnd;  // offset just past each track's chunk, cut at the end of the data
  midi::MIDIHDR StreamHdr;  // handed to the service by address
  QByteArray SongData;      // owned: the whole song image
  std::vector<uint8_t> StreamBuf;  // owned: the one stream buffer, 6400 bytes while a stream is open
  float TempoRate = 1.0f;
  QString CopyrightText;
  QString SongText;
  TrackMerge Merge;  // the live tracks by their next event; started with each pass of a song
};

// The engine's one state record, at a fixed address for the whole run.
PlayerState& State();

struct StreamEvent {
  int32_t DeltaTime = 0;
  uint32_t StreamId = 0;
  uint32_t EventWord = 0;
  std::vector<uint8_t> ParamBytes;  // long events only, padded to a multiple of 4
};

// Playback control.
int32_t PlayMidi(QString path);
void StopPlay();
void CloseStream();
void ResetPlayer();
void SetTempoRate(float rate);
void StreamDone(midi::HMIDISTRM handle, uint32_t message, uintptr_t instance, uintptr_t p1,
                uintptr_t p2);
QString PlayResultText(int32_t code);
void KGTempoSet();

// Readers of song data. A read outside data throws ReadFault.
struct ReadFault {};
int32_t ReadWordBE(const QByteArray& data, int32_t i);
int32_t ReadLongBE(const QByteArray& data, int32_t i);
int32_t ShiftToTopByte(int32_t v);
int32_t ReadVarLen(const QByteArray& data, int32_t& pos, bool advance, int32_t& count);

// Stream buffer builder.
void FillStreamBuffer();
void MergeTracks();
void NextLiveTrack();
void BuildLongEvent(StreamEvent& event, const QByteArray& data, uint8_t firstByte, int32_t from,
                    int32_t count, int32_t padded);
void PutEvent(const StreamEvent& event, std::vector<uint8_t>& buffer, int32_t offset,
              bool withParams);
QString ReadMetaText(int32_t from, int32_t length);

}  // namespace Mdl_Midi
