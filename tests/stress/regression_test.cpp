// What the fuzzers found: the songs, played in each of the song fuzzer's six
// ways (tempo 10 %, 100 % and 200 %, alone and repeating, or as a two-entry
// playlist), and a path pattern.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "engine/mdl_midi.h"
#include "playlist/paths/mdl_file.h"
#include "engine_harness.h"
#include "song_maker.h"

namespace stress {
namespace {

TEST(FuzzFindings, SongsPlayInEveryWayAndLeaveNothingSounding) {
  const QDir dir(QStringLiteral(TAVIK_SOURCE_DIR "/fuzz/regressions/song"));
  const QStringList names = dir.entryList(QDir::Files);
  ASSERT_FALSE(names.isEmpty());
  for (const QString& name : names) {
    for (const bool alone : {true, false}) {
      for (const int tempo : {10, 100, 200}) {
        harness::EngineHarness rig(midi::ClockMode::Virtual);
        rig.view.tempo = tempo;
        rig.view.songsToPlay = 2;
        const QString path = dir.filePath(name);
        const int32_t code = rig.PlayList(alone ? QStringList{path} : QStringList{path, path});
        SCOPED_TRACE(name.toStdString() + (alone ? " alone" : " twice") + " at " + std::to_string(tempo));
        EXPECT_TRUE(code >= 0 && code <= 9);
        if (code == 0 || code == 5 || code == 6) {
          EXPECT_TRUE(rig.RunToIdle(300));
        }
        rig.Stop();
        EXPECT_EQ(rig.Hanging(), "");
      }
    }
  }
}

// The pattern's '*' was taken for the name's own '*', and the rest then failed.
TEST(FuzzFindings, StarInThePatternMatchesAcrossAStarInTheName) {
  const QTemporaryDir dir;
  QFile(dir.filePath("x*y")).open(QIODevice::WriteOnly);
  EXPECT_EQ(Mdl_File::LongFileName(dir.filePath("x*")), "x*y");
  EXPECT_EQ(Mdl_File::LongFileName(dir.filePath("*y")), "x*y");
  EXPECT_EQ(Mdl_File::LongFileName(dir.filePath("x?y")), "x*y");
}

}  // namespace
}  // namespace stress
