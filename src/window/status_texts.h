// What the window tells the user beside its controls: the reasons a song
// does not play and the tray icon's tips.
//
// Threads: any; pure functions.
#pragma once

#include <QString>
#include <QtGlobal>
#include <string>

#include "engine/player_types.h"

// The reason PlayMidi's result code gives: the device's own sentence when
// the stream would not open and the service said why, else PlayResultText's.
QString PlayFailure(Mdl_Midi::PlayCode code, const std::string& openError);

// A playlist entry's failure as the window tells it: the entry's file name
// (the entry itself for one of the program's own songs), then the reason.
QString EntryFailure(const QString& entry, const QString& reason);

// The reason shown when the device named deviceName went away while playing.
QString DeviceGone(const QString& deviceName);

// The tray tips: "Tavik" with the song's title and the tempo, with a reason,
// or with "paused" and the title.
QString PlayingTip(const QString& title, int tempoPercent);
QString FailureTip(const QString& reason);
QString PausedTip(const QString& title);

// Where the song is: "1:23 / 4:56" (the elapsed time alone while the length
// is not known), then the entry's place in the list, "2/7".
QString PlaceTip(qint64 elapsedMicros, qint64 lengthMicros, int entry, int entries);

// tip with line below it, cut to limit characters in all: the text before
// the line gives way, so that the line stays whole.
QString TipWithLine(const QString& tip, const QString& line, int limit);
