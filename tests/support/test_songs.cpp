/*
 * Locates the test songs and the corpus in folders fixed by the build, and reads the manifest
 * listing our own songs.
 */
#include "test_songs.h"

#include <QFile>
#include <QStringList>

namespace testsongs {

QString FixtureDir() { return QStringLiteral(TAVIK_FIXTURE_DIR); }

QString Fixture(const QString& name) { return FixtureDir() + QLatin1Char('/') + name; }

std::vector<FixtureEntry> Manifest() {
  QFile file(Fixture(QStringLiteral("MANIFEST.tsv")));
  if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
  std::vector<FixtureEntry> entries;
  const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
  // The first non-empty line is passed over unread.
  for (const QString& line : lines.mid(1)) {
    const QStringList f = line.split(QLatin1Char('\t'));
    if (f.size() != 5) return {};  // a manifest that does not parse gives none
    // toInt gives 0 for text that is no number; only the field count rejects a line.
    entries.push_back({f[0], f[1].toInt(), f[2].toInt(), f[3].toInt(), f[4]});
  }
  return entries;
}

QString CorpusDir() {
  return qEnvironmentVariable("TAVIK_CORPUS_DIR", QStringLiteral(TAVIK_CORPUS_DIR));
}

}  // namespace testsongs
