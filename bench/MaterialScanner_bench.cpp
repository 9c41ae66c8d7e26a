// The scanner over a whole file: reading, narrowing, tokenising and number conversion per element.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchData.h"
#include "sldmat/DensityUnit.h"
#include "sldmat/MaterialScanner.h"
#include "sldmat/TextLineReader.h"

namespace {

constexpr int kMaterials = 4000;

class CountingSink : public MaterialSink {
 public:
  void OnMaterial(const ScannedMaterial& material) override {
    ++count;
    checksum += material.density + static_cast<double>(material.name.size());
  }
  std::int64_t count = 0;
  double checksum = 0.0;
};

void BM_ScanMaterials(benchmark::State& state) {
  const auto encoding = static_cast<bench::FileEncoding>(state.range(0));
  const std::string bytes = bench::Encode(bench::MaterialText(kMaterials), encoding);
  const std::string path =
      bench::WriteScratchFile("scan-" + std::to_string(static_cast<int>(encoding)) + ".sldmat", bytes);
  CountingSink sink;
  for (auto _ : state) {
    TextLineReader reader;
    if (!reader.Open(path.c_str()) || !reader.DetectEncoding()) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    ScanMaterials(reader, sink);
    reader.Close();
  }
  if (sink.count != kMaterials * state.iterations()) state.SkipWithError("the scanner missed materials");
  benchmark::DoNotOptimize(sink.checksum);
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
  state.SetItemsProcessed(sink.count);
  state.SetLabel(bench::EncodingName(encoding));
}
BENCHMARK(BM_ScanMaterials)
    ->Arg(static_cast<int>(bench::FileEncoding::Utf16Le))
    ->Arg(static_cast<int>(bench::FileEncoding::Utf8Bom))
    ->Arg(static_cast<int>(bench::FileEncoding::Ansi))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The first pass of an import whose unit is decided from the file: every line looked at, only the
// start, end and density lines read.
void BM_DecideDensityUnit(benchmark::State& state) {
  const auto encoding = static_cast<bench::FileEncoding>(state.range(0));
  const std::string bytes = bench::Encode(bench::MaterialText(kMaterials), encoding);
  const std::string path =
      bench::WriteScratchFile("unit-" + std::to_string(static_cast<int>(encoding)) + ".sldmat", bytes);
  for (auto _ : state) {
    TextLineReader reader;
    if (!reader.Open(path.c_str()) || !reader.DetectEncoding()) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    benchmark::DoNotOptimize(DecideDensityUnit(reader));
    reader.Close();
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes.size()) * state.iterations());
  state.SetItemsProcessed(static_cast<std::int64_t>(kMaterials) * state.iterations());
  state.SetLabel(bench::EncodingName(encoding));
}
BENCHMARK(BM_DecideDensityUnit)
    ->Arg(static_cast<int>(bench::FileEncoding::Utf16Le))
    ->Arg(static_cast<int>(bench::FileEncoding::Utf8Bom))
    ->Arg(static_cast<int>(bench::FileEncoding::Ansi))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
