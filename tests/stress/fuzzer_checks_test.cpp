// Each fuzzer's findings, replayed through that fuzzer's own checks: one that
// fails again ends the test with the fuzzer's message on stderr. Built once
// per fuzzer, with TAVIK_FUZZ_TARGET naming it and TAVIK_FUZZ_CASE its test.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

#define TAVIK_REPLAY_TEST(name) TEST(FuzzerChecks, name)

TAVIK_REPLAY_TEST(TAVIK_FUZZ_CASE) {
  const QDir dir(QStringLiteral(TAVIK_SOURCE_DIR "/fuzz/regressions/" TAVIK_FUZZ_TARGET));
  const QStringList names = dir.entryList(QDir::Files);
  ASSERT_FALSE(names.isEmpty()) << qPrintable(dir.path());
  for (const QString& name : names) {
    QFile file(dir.filePath(name));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << qPrintable(file.fileName());
    const QByteArray bytes = file.readAll();
    std::fprintf(stderr, "%s\n", qPrintable(name));  // which one, should the fuzzer abort
    LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()));
  }
}

}  // namespace
