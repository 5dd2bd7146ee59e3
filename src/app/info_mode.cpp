// --info: each file's facts as a block of "key: value" lines and a blank
// line, read as the player loads a song, with nothing played.
#include <cstdio>
#include <string>

#include "app/console.h"
#include "app/modes.h"
#include "app/stored_settings.h"
#include "engine/player_types.h"
#include "engine/song_facts.h"
#include "engine/song_texts.h"
#include "playlist/paths/mdl_file.h"

namespace App {
namespace {

// The key has to be Latin-1. The value goes through OneLine and then Printable, and the newline
// added here ends the line.
QString Line(const char* key, const QString& value) {
  return QLatin1String(key) + QStringLiteral(": ") + Printable(Mdl_Midi::OneLine(value)) +
         QLatin1Char('\n');
}

QString FactLines(const Mdl_Midi::SongFacts& song) {
  return Line("format", QString::number(song.format)) +
         Line("tracks", QString::number(song.tracks)) +
         Line("division", QString::number(song.division)) +
         Line("length", Mdl_Midi::SecondsText(song.lengthMicros)) +
         Line("title", song.trackName) + Line("copyright", song.copyright) +
         Line("text", song.firstText) + Line("encoding", song.encoding.name) +
         Line("loop", Mdl_Midi::LoopText(song.loop)) +
         Line("lyrics", Mdl_Midi::LyricsText(song.lyrics));
}

}  // namespace

int RunInfo(const CommandLine& line) {
  UseStoredCodePage();
  QStringList paths;
  Mdl_File::ListCommandLineFiles(line.play.files, paths);
  int status = 0;
  for (qsizetype i = 0; i < paths.size(); ++i) {
    // Entry i of paths is taken as file i of the command line, so that the output names the file
    // as it was given. value(i) returns a copy, which the reference keeps alive through the loop
    // body, or an empty string if i is out of range.
    const QString& given = line.play.files.value(i);
    Mdl_Midi::SongFacts song;
    const Mdl_Midi::PlayCode code = Mdl_Midi::LoadSongFacts(paths[i], song);
    QString block = Line("file", given);
    if (code == Mdl_Midi::kPlayed) {
      block += FactLines(song);
    } else {
      const QString result = QString::number(code) + QLatin1Char(' ') + Mdl_Midi::PlayResultText(code);
      block += Line("result", result);
      std::fprintf(stderr, "tavik: %s: %s\n", qPrintable(Printable(given)),
                   qPrintable(Mdl_Midi::PlayResultText(code)));
      // The first failure is kept while later files are still read: if the second file gives 3 and
      // the third 5, the run returns 3.
      if (status == 0) status = code;
    }
    // Each block is written before the next file is loaded. A failed write ends the run at once,
    // and its status replaces a file's failure code.
    const int error = WriteStdout((block + QLatin1Char('\n')).toStdString());
    if (error != 0) return OutputFailed(error);
  }
  return status;
}

}  // namespace App
