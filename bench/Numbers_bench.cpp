// Number text: the row writer's formatting and the scanner's atof-style parsing, per number.
#include <benchmark/benchmark.h>

#include "platform/Numbers.h"

namespace {

// Values of the shapes a library row holds.
const double kValues[] = {7800.0, 2.1e11, 0.28, 220594000.0, 0.0, 6.62e10, 1e-7, -620422000.0};
// Value texts as SolidWorks writes them.
const char* const kTexts[] = {"210000000000.000000", "0.280000",        "7850.000000",
                              "220594000.000000",    "0.000000",        "0.000012",
                              "66200000000.000000",  "399826000.000000"};

void BM_FormatDouble(benchmark::State& state) {
  char out[platform::kDoubleTextCapacity];
  unsigned i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(platform::FormatDouble(kValues[i++ & 7], out));
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FormatDouble);

void BM_ParseDouble(benchmark::State& state) {
  unsigned i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(platform::ParseDouble(kTexts[i++ & 7]));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ParseDouble);

}  // namespace
