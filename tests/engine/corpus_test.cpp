/*
 * Runs the files of a public corpus through the engine: valid ones must load and play to their
 * end, apart from listed exceptions, and malformed ones must give a code from 0 to 9 and still
 * reach their end if they play. Both tests are skipped when no corpus folder is set. One player
 * serves all files of a test, so each round stops it, drains its queue and resets the view before
 * the next.
 */
#include <QDir>
#include <map>

#include "engine_fixture.h"
#include "test_songs.h"

namespace enginetest {
namespace {

// The files in a folder of the public corpus.
QStringList CorpusFiles(const char* folder) {
  const QDir dir(testsongs::CorpusDir() + QLatin1Char('/') + QLatin1String(folder));
  QStringList paths;
  for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) paths << dir.filePath(name);
  return paths;
}

using CorpusTest = EngineTest;

// Valid files that the player's own rules refuse.
const std::map<QString, int32_t> kRefusedValid = {
    {QStringLiteral("test-non-midi-track.mid"), 7},  // an alien chunk stands where MTrk must
};

TEST_F(CorpusTest, ValidSongsLoadAndPlayToTheirEnd) {
  if (testsongs::CorpusDir().isEmpty()) GTEST_SKIP() << testsongs::kNoCorpus;
  const QStringList paths = CorpusFiles("valid");
  // Without this, a missing or empty folder would pass with nothing tested.
  ASSERT_GT(paths.size(), 50);
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    const auto refused = kRefusedValid.find(name);
    const int32_t code = PlayList({path});
    EXPECT_EQ(code, refused == kRefusedValid.end() ? 0 : refused->second) << qPrintable(name);
    if (code == 0) {
      EXPECT_TRUE(RunToIdle()) << qPrintable(name);
    }
    player.StopPlay();
    queue.Drain();
    ResetView();
  }
}

TEST_F(CorpusTest, MalformedFilesGiveACodeOrPlayToTheirEnd) {
  if (testsongs::CorpusDir().isEmpty()) GTEST_SKIP() << testsongs::kNoCorpus;
  const QStringList paths = CorpusFiles("malformed");
  ASSERT_GT(paths.size(), 50);
  for (const QString& path : paths) {
    const QString name = QFileInfo(path).fileName();
    const int32_t code = PlayList({path});
    EXPECT_TRUE(code >= 0 && code <= 9) << qPrintable(name);
    // Codes 5 and 6 report a problem, yet the song plays.
    if (code == 0 || code == 5 || code == 6) {
      EXPECT_TRUE(RunToIdle()) << qPrintable(name);
    }
    player.StopPlay();
    queue.Drain();
    ResetView();
  }
}

}  // namespace
}  // namespace enginetest
