// What the window tells the user beside its controls: the reasons a song
// does not play and the tray icon's tips.
//
// Threads: any; pure functions.
#pragma once

#include <QString>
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
