// The songs the tests play: our own, written into the build by
// make_fixtures.py, and the public corpus when there is one.
#pragma once

#include <QString>
#include <cstdint>
#include <vector>

namespace testsongs {

// The file at name ("valid/scale-format0.mid") among our own songs.
QString Fixture(const QString& name);
QString FixtureDir();

// One line of our songs' manifest.
struct FixtureEntry {
  QString file;        // under FixtureDir(): "valid/..." or "malformed/..."
  int32_t code = 0;    // what PlayMidi gives on a device that takes everything
  int32_t format = 0;  // the header's words
  int32_t tracks = 0;
  QString what;
};
std::vector<FixtureEntry> Manifest();

// The public corpus: $TAVIK_CORPUS_DIR when set, else the folder the build
// was configured with; empty when there is none.
QString CorpusDir();
// Why a corpus test skips.
constexpr const char* kNoCorpus =
    "no public MIDI corpus: set TAVIK_CORPUS_DIR (CMake cache or environment) to run this";

}  // namespace testsongs
