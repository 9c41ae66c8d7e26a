// Library maintenance per row: duplicate removal into the scratch file, and with the commit; the
// clash check's read of the library before an import's first row.
// Rates of benchmarks that touch files are per wall-clock second (UseRealTime): waiting for the
// kernel is part of their cost.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "BenchData.h"
#include "conversion/DuplicateForecast.h"
#include "conversion/MaterialConverter.h"
#include "conversion/ProgressReporter.h"
#include "platform/ON_String.h"
#include "platform/ON_wString.h"
#include "platform/Env.h"

namespace {

class NoProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

// A library of `rows` rows with 40% repeated keys in an application-data folder of its own, which
// is also made the current directory (where the scratch file goes).
struct LibraryPlace {
  std::string library;
  std::string text;
};

LibraryPlace PrepareLibrary(int rows) {
  LibraryPlace place;
  const std::string appData = bench::ScratchFolder() + "/appdata-" + std::to_string(rows);
  std::filesystem::create_directories(appData + "/Veltrana");
  place.text = bench::LibraryText(rows, 0.4);
  place.library = bench::WriteScratchFile("appdata-" + std::to_string(rows) + "/Veltrana/materials.txt", place.text);
  setenv("XDG_DATA_HOME", appData.c_str(), 1);
  if (chdir(appData.c_str()) != 0) std::abort();
  return place;
}

void BM_RemoveDuplicates(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LibraryPlace place = PrepareLibrary(rows);
  NoProgress progress;
  for (auto _ : state) {
    MaterialConverter job(u"unused.sldmat");
    if (job.LibraryPath().IsEmpty() || !job.RemoveDuplicates(progress)) {
      state.SkipWithError("duplicate removal failed");
      return;
    }
    state.PauseTiming();
    std::remove(job.ScratchPath());
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(place.text.size()) * state.iterations());
}
BENCHMARK(BM_RemoveDuplicates)->Arg(10000)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RemoveDuplicatesAndCommit(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LibraryPlace place = PrepareLibrary(rows);
  NoProgress progress;
  for (auto _ : state) {
    MaterialConverter job(u"unused.sldmat");
    if (job.LibraryPath().IsEmpty() || !job.RemoveDuplicates(progress) || !job.Commit()) {
      state.SkipWithError("duplicate removal or commit failed");
      return;
    }
    state.PauseTiming();
    bench::WriteScratchFile("appdata-" + std::to_string(rows) + "/Veltrana/materials.txt", place.text);
    state.ResumeTiming();
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(place.text.size()) * state.iterations());
}
BENCHMARK(BM_RemoveDuplicatesAndCommit)->Arg(200000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The library's keys read as every conversion reads them before its first row, to tell a new row's
// clash from its duplicate.
void BM_ForecastReadLibrary(benchmark::State& state) {
  const int rows = static_cast<int>(state.range(0));
  const LibraryPlace place = PrepareLibrary(rows);
  for (auto _ : state) {
    DuplicateForecast forecast;
    if (!forecast.ReadLibrary(place.library, platform::Env::Default(), true)) {
      state.SkipWithError("the library could not be read");
      return;
    }
    benchmark::DoNotOptimize(forecast.Duplicates());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(rows) * state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(place.text.size()) * state.iterations());
}
BENCHMARK(BM_ForecastReadLibrary)->Arg(10000)->Arg(200000)->Arg(1000000)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
