// The line reader's throughput per encoding, in bytes of file per second.
#include <benchmark/benchmark.h>

#include <map>

#include "BenchData.h"
#include "sldmat/TextLineReader.h"

namespace {

constexpr int kMaterials = 4000;  // about 5 MB of UTF-16

// One file per encoding, written once.
const std::string& FileFor(bench::FileEncoding encoding) {
  static std::map<bench::FileEncoding, std::string> files;
  auto it = files.find(encoding);
  if (it == files.end()) {
    static const std::u16string text = bench::MaterialText(kMaterials);
    const std::string name = "reader-" + std::to_string(static_cast<int>(encoding)) + ".sldmat";
    it = files.emplace(encoding, bench::WriteScratchFile(name, bench::Encode(text, encoding))).first;
  }
  return it->second;
}

void BM_ReadLines(benchmark::State& state) {
  const auto encoding = static_cast<bench::FileEncoding>(state.range(0));
  const std::string& path = FileFor(encoding);
  std::int64_t bytes = 0;
  std::int64_t lines = 0;
  ON_wString line;
  for (auto _ : state) {
    TextLineReader reader;
    if (!reader.Open(path.c_str()) || !reader.DetectEncoding()) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    while (reader.ReadLine(line)) ++lines;
    reader.Close();
    benchmark::DoNotOptimize(line.Array());
  }
  std::FILE* f = std::fopen(path.c_str(), "rb");
  std::fseek(f, 0, SEEK_END);
  bytes = std::ftell(f);
  std::fclose(f);
  state.SetBytesProcessed(bytes * state.iterations());
  state.SetItemsProcessed(lines);
  state.SetLabel(bench::EncodingName(encoding));
}
BENCHMARK(BM_ReadLines)
    ->Arg(static_cast<int>(bench::FileEncoding::Utf16Le))
    ->Arg(static_cast<int>(bench::FileEncoding::Utf16Be))
    ->Arg(static_cast<int>(bench::FileEncoding::Utf8Bom))
    ->Arg(static_cast<int>(bench::FileEncoding::Ansi))
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
