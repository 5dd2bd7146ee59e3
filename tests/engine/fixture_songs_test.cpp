// Our own songs, valid and broken, through the engine.
#include <QFileInfo>

#include "engine_fixture.h"
#include "test_songs.h"

namespace enginetest {
namespace {

// Codes 5 and 6 count as playing: the stream is open despite them.
bool Plays(int32_t code) { return code == 0 || code == 5 || code == 6; }

using FixtureSongs = EngineTest;

// The manifest gives the expected code for each song, and the stream must be open for just the
// codes Plays accepts.
TEST_F(FixtureSongs, EachGivesItsCodeAndPlaysToItsEndWhenLoaded) {
  const std::vector<testsongs::FixtureEntry> songs = testsongs::Manifest();
  ASSERT_GT(songs.size(), 40u) << "no manifest in " << qPrintable(testsongs::FixtureDir());
  for (const testsongs::FixtureEntry& song : songs) {
    SCOPED_TRACE(qPrintable(song.file + QStringLiteral(": ") + song.what));
    const int32_t code = PlayList({testsongs::Fixture(song.file)});
    EXPECT_EQ(code, song.code);
    EXPECT_EQ(State().hStream != 0, Plays(code));
    if (Plays(code)) {
      EXPECT_TRUE(RunToIdle());
    }
    // The player is shared by all songs, so each must leave it stopped and its queue empty.
    player.StopPlay();
    queue.Drain();
    ResetView();
  }
}

TEST_F(FixtureSongs, AFileThatDoesNotOpenGives9) {
  // The second path exists but is a folder, which must give the same code.
  for (const QString& path : {dir.filePath(QStringLiteral("absent.mid")), dir.path()}) {
    EXPECT_EQ(PlayList({path}), 9) << qPrintable(path);
    EXPECT_EQ(State().hStream, 0u);
  }
}

}  // namespace
}  // namespace enginetest
