// The row writer: formatting one row into a buffer, and one row written and flushed to a stream.
#include <benchmark/benchmark.h>

#include <fstream>
#include <sstream>

#include "BenchData.h"
#include "conversion/LibraryRow.h"
#include "model/KV_MaterialProperties.h"

namespace {

// Rows of every shape the import writes: large and small exponents, plain decimals and zeros.
void Fill(KV_MaterialProperties& record, int i) {
  record.name = "Plain Carbon Steel " + std::to_string(i);
  record.failureCriterion = (i & 1) ? VonMises : CoulombMohr;
  record.density = 7800.0 + i;
  record.elasticModulus = 2.1e11 + 1e7 * i;
  record.poissonRatio = 0.28;
  record.yieldStrength = (i & 1) ? 220594000.0 : 0.0;
  record.tensileStrength = 399826000.0 - i;
  record.compressiveStrength = (i & 1) ? 0.0 : 5.72165e8;
}

void BM_AppendLibraryRow(benchmark::State& state) {
  KV_MaterialProperties records[16];
  for (int i = 0; i < 16; ++i) Fill(records[i], i);
  std::string text;
  std::int64_t bytes = 0;
  int i = 0;
  for (auto _ : state) {
    if (text.size() > (1u << 20)) {
      bytes += static_cast<std::int64_t>(text.size());
      text.clear();
    }
    AppendLibraryRow(text, records[i++ & 15]);
  }
  bytes += static_cast<std::int64_t>(text.size());
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_AppendLibraryRow);

// Into a string stream: the row's formatting and the stream call, without a system call.
void BM_WriteLibraryRowToMemory(benchmark::State& state) {
  KV_MaterialProperties record;
  Fill(record, 1);
  std::ostringstream out;
  for (auto _ : state) {
    WriteLibraryRow(out, record);
    if (out.tellp() > (1 << 20)) out.str(std::string());
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLibraryRowToMemory);

// Into a file: every row is flushed, so this is one write system call per row.
void BM_WriteLibraryRowToFile(benchmark::State& state) {
  KV_MaterialProperties record;
  Fill(record, 1);
  const std::string path = bench::ScratchFolder() + "/rows.txt";
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  std::int64_t rows = 0;
  for (auto _ : state) {
    WriteLibraryRow(out, record);
    if (++rows % 100000 == 0) {
      state.PauseTiming();
      out.close();
      out.open(path, std::ios::binary | std::ios::trunc);
      state.ResumeTiming();
    }
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_WriteLibraryRowToFile)->UseRealTime();

}  // namespace
