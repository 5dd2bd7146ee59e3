// One marquee step (turn two characters, read the label's 18) on texts of
// growing length: ScrollingText's against turning the whole text, as the
// step once did.
#include <benchmark/benchmark.h>

#include <QString>

#include "engine/scroll_text.h"

namespace {

void StepTurningTheStart(benchmark::State& state) {
  Mdl_Midi::ScrollingText text(QString(state.range(0), QLatin1Char('x')));
  for (auto _ : state) {
    text.TurnLeft(2);
    benchmark::DoNotOptimize(text.left(18));
  }
}
BENCHMARK(StepTurningTheStart)->RangeMultiplier(64)->Range(1 << 10, 1 << 24);

void StepTurningTheWholeText(benchmark::State& state) {
  QString text(state.range(0), QLatin1Char('x'));
  for (auto _ : state) {
    text = text.mid(2) + text.left(2);
    benchmark::DoNotOptimize(text.left(18));
  }
}
BENCHMARK(StepTurningTheWholeText)->RangeMultiplier(64)->Range(1 << 10, 1 << 24);

}  // namespace

BENCHMARK_MAIN();
