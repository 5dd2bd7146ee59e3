// The player's engine: loads a song, turns its tracks into stream buffers,
// keeps them flowing and moves along the playlist.
//
// Threads: each player runs on the thread of its owner, the engine's thread
// (the window's). The stream's notification reaches StreamDone there through
// the stream service's notify queue, so a player needs no lock.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/list_order.h"
#include "engine/player_types.h"
#include "engine/player_view.h"
#include "engine/channel_chase.h"
#include "engine/scroll_text.h"
#include "engine/skip_index.h"
#include "engine/song_facts.h"
#include "engine/song_time.h"
#include "engine/synth_reset.h"
#include "engine/track_merge.h"
#include "sound/stream/midi_stream.h"
#include "sound/stream/stream_service.h"

namespace Mdl_Midi {

class SongFetch;

// How a song's own loop points are played.
struct LoopPointOptions {
  bool on = false;   // off: a song repeats whole, its loop marks unread
  int passes = 2;    // passes of the loop, the first one the song's own
  bool endlessAlone = true;  // a song alone in the playlist loops until it is stopped
};

constexpr int32_t kStreamBufSize = 6400;
constexpr int32_t kRoomLimit = 6388;  // see the rules of room in FillStreamBuffer
constexpr int32_t kLoadTempo = 500000;  // the Standard MIDI File's default, 120 beats a minute


struct StreamEvent {
  int32_t DeltaTime = 0;
  uint32_t StreamId = 0;
  uint32_t EventWord = 0;
  std::vector<uint8_t> ParamBytes;  // long events only, padded to a multiple of 4
};

struct PlayerState {
  midi::HMIDISTRM hStream = 0;
  int32_t TimeDiv = 0;
  int32_t Tempo = 0;
  bool Playing = false;
  bool Paused = false;     // a stream is open with its clock held
  bool HoldStart = false;  // the song being started stays paused at its start
  double StartSeconds = 0;  // where the song being started begins, in its own time at 100 %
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
  // Semitones every channel but 10 is moved by, -kTransposeLimit..kTransposeLimit;
  // the user's for the whole run, so a new stream takes it on.
  int32_t Transpose = 0;
  // The bytes of the last copyright and text events read, shown in the song's
  // encoding (Facts.encoding).
  QByteArray CopyrightText;
  QByteArray SongText;
  SongFacts Facts;  // of the song loaded, read once by its load; cleared with SongData
  // Read with the facts of a song that starts past its beginning, for that seek.
  SkipIndex StartIndex;
  // A pass that writes no ticks in all repeats at once, over and over: these
  // find one, so that playback ends instead (see FillStreamBuffer's end of song).
  bool PassTakesTime = false;   // an event written in this pass carried ticks
  int32_t TimelessEntries = 0;  // passes in a row, since the user's PlayMidi, that took no time
  int32_t FailedEntries = 0;    // entries in a row, since the user's PlayMidi, that could not play
  bool TimelessEnd = false;     // playback ends for that once the last buffer has played
  bool ListEnd = false;  // the list has played to its end: it stops once the last buffer has played
  RepeatMode Repeat = RepeatMode::All;
  ListOrder Order;
  int32_t EndedEntry = 0;  // the entry whose end is in the buffers while NextPending
  TrackMerge Merge;  // the live tracks by their next event; started with each pass of a song
  int32_t PassTempo = kLoadTempo;  // the tempo in force when this pass began
  ScrollingText PassText;          // ScrollText when this pass began
  std::vector<StreamEvent> Prelude;  // sent before the tracks go on: the chase after a seek
  size_t PreludeSent = 0;            // how many of them are in buffers already
  int64_t StreamTicks = 0;  // ticks written to the open stream
  bool TempoEventSent = false;  // a tempo event has been written to the open stream
  int64_t LeadTicks = 0;    // the stream's ticks before the song's: the reset's settling
  int64_t PassTick = 0;     // the song tick of the last event written in this pass
  // The notes on while loop points are on, for the note-offs at a jump.
  std::array<std::bitset<128>, 16> Sounding;
  int32_t LoopJumps = 0;  // jumps to the loop's start since the song started
  PassClock Passes;         // the song time of the stream's ticks
  // The device keeps the state streams leave it in (a MIDI port), so a seek
  // puts back what the song uses (SongUse, read at the first such seek).
  bool PortDevice = false;
  std::optional<ChannelUse> SongUse;
};

// One player: the engine's state record, the playlist and the other variables
// the window and the engine share, and the engine's operations on them. The
// record is the engine's own: others ask for the status, the position and
// the song's facts.
// Whoever plays owns one (the window, a headless mode, a test); two players
// in one process play side by side, each on its own stream.
class Player {
 public:
  // Both borrowed; they must outlive the player.
  Player(PlayerView& view, midi::StreamService& service);
  // Stops playback: no stream outlives its player.
  ~Player();
  Player(const Player&) = delete;
  Player& operator=(const Player&) = delete;

  PlayerView& View() const { return view_; }
  midi::StreamService& Service() const { return service_; }

  QStringList FileList;     // the playlist: full paths, or "#" and a resource number
  int32_t FileIndex = 0;    // current entry of FileList
  bool NextPending = false; // start FileList(FileIndex) at the next buffer completion
  int32_t DeviceIndex = 0;  // position in the device list: 0 is the mapper, k is device k-1
  // Sent first in each song's stream to a device that keeps its state (a
  // MIDI port); a device reset for each stream needs none.
  SynthReset Reset = SynthReset::None;
  ScrollingText ScrollText; // the info text the marquee scrolls
  LoopPointOptions LoopPoints;

  // Playback control. A path that names a pipe, a FIFO or a device is read
  // through the event loop first: PlayMidi then gives 0 and reports nothing,
  // and the song starts, and its result is reported, once it has been read.
  // It starts at startSeconds of its own time at 100 %.
  PlayCode PlayMidi(QString path, double startSeconds = 0);
  // PlayMidi as a song change calls it: a round of songs that take no time,
  // or of entries that cannot play, goes on counting (see the builder's end
  // of song). An entry that cannot play gives its code, its reason goes to
  // the view, and the next entry of a playlist starts (see GoOnAfter).
  PlayCode StartEntry(const QString& path);
  // True while the entry starting follows entries of this round that could
  // not play, whose reason the view may keep showing.
  bool GoesOnAfterFailure() const;
  // Goes on playing the current pass of the song from the given second of its
  // own time at 100 %, every channel's state chased, and paused if it was; a
  // time at or past the end ends the pass as the song's end does. False (and
  // why on stderr, or to the view when the device will not open again) when
  // it cannot.
  bool SeekTo(double seconds);
  // The song time sounding now, in seconds at 100 % from the current pass's
  // start, by the stream's clock; 0 with no stream open.
  double Position() const;
  PlayStatus Status() const;
  // The facts of the song loaded; empty ones while none is.
  const SongFacts& Song() const { return state_.Facts; }
  // The loaded song's texts read anew, by the code page setting as it is
  // now: its facts, and what ScrollText shows of them.
  void RereadSongTexts();
  void StopPlay();
  void CloseStream();
  void ResetPlayer();
  void SetTempoRate(float rate);
  void KGTempoSet();
  // The notes sent from now on, also those in buffers handed over already,
  // move by semitones; one sounding ends on the key it started on. False
  // (and why on stderr) outside -kTransposeLimit..kTransposeLimit.
  bool SetTranspose(int32_t semitones);
  int32_t Transpose() const { return state_.Transpose; }
  // While a stream is open: its clock stops and what sounds is silenced.
  void PausePlay();
  // While paused: the song goes on where it stood.
  void ResumePlay();
  // The entry step places away in FileList (wrapping), played as a song
  // change is, and held paused at its start while paused; while stopped (no
  // stream open) only FileIndex moves. Nothing with a single entry.
  void StepEntry(int32_t step);
  // LoopOne follows the playlist and the repeat mode: true when the entry
  // is to repeat (One, or All with a single entry), so the song repeats.
  void UpdateLoopOne();
  // What the playlist's end does; the song playing follows it from now on.
  void SetRepeat(RepeatMode mode);
  RepeatMode Repeat() const { return state_.Repeat; }
  // On: a new random order of the whole list each round, every entry once,
  // the current one first; song changes and steps follow it.
  void SetShuffle(bool on);
  bool Shuffled() const { return state_.Order.Shuffled(); }
  // The entry playing (or to play when stopped): FileIndex, unless the
  // song's end is in the buffers already and FileIndex names the one to come.
  int32_t CurrentEntry() const { return NextPending ? state_.EndedEntry : FileIndex; }
  // The stream's notification procedure; dwInstance is the player that opened the stream.
  static void StreamDone(midi::HMIDISTRM handle, uint32_t message, uintptr_t instance,
                         uintptr_t p1, uintptr_t p2);
  // The service's device-lost handler (midi::SetDeviceLostHandler): tells
  // the view of the player that opened the stream.
  static void DeviceLost(uint32_t stream, uintptr_t instance);

  // Stream buffer builder.
  void FillStreamBuffer();
  // Reads the current pass from its start to the given second without
  // sending anything but what the stream's texts show, and queues the chase
  // for the next fill. False when the song's end came first and its empty
  // buffer is handed over, as the song's end does.
  bool ChaseTo(double seconds);

 private:
  PlayCode StartOne(const QString& path);
  PlayCode FetchSong(const QString& path);
  PlayCode StartRead(const QString& path, SongFetch* fetched);
  void GoOnAfter(PlayCode code, bool hold);
  // Moves FileIndex on past an entry that failed with code; false when
  // playback is to end there instead.
  bool NextAfterFailure(PlayCode code);

  friend struct PlayerRecord;  // engine/player_record.h: the engine's files and the tests

  PlayerView& view_;               // borrowed
  midi::StreamService& service_;   // borrowed
  // Stays at the player's address, as the stream holds its header by address.
  PlayerState state_;
  std::unique_ptr<SongFetch> fetch_;  // owned: the stream being read for the next song, if any
};

// Why playback ended after a song, or a whole playlist round, took no time.
QString NoPlayingTimeText();

// A read of song data outside its bounds (engine/song_bytes.h).
struct ReadFault {};

}  // namespace Mdl_Midi
