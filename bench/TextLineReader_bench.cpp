// The line reader's throughput per encoding, in bytes of file per second.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>
#include <vector>

#include "BenchData.h"
#include "platform/Env.h"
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

// One pass over a source file as the reader makes it, each byte looked at once (its line feeds
// counted): read into a 64 KiB buffer, a copy out of the kernel per call, or viewed in place a mapped
// window at a time. The file, 64 MiB, stays in the page cache, as a file just written or read does.
void BM_SourcePass(benchmark::State& state) {
  const bool view = state.range(0) != 0;
  static const std::string path = [] {
    std::string bytes;
    const std::string line = "        <DENS displayname=\"Mass density\" value=\"7.85\"/>\r\n";
    while (bytes.size() < (64u << 20)) bytes += line;
    return bench::WriteScratchFile("source-pass.sldmat", bytes);
  }();
  std::int64_t bytes = 0;
  std::int64_t lineFeeds = 0;
  std::vector<char> buffer(TextLineReader::kBufferSize);
  const auto count = [&](const char* p, std::size_t n) {
    for (const char* end = p + n;
         (p = static_cast<const char*>(std::memchr(p, '\n', static_cast<std::size_t>(end - p)))) != nullptr; ++p)
      ++lineFeeds;
  };
  for (auto _ : state) {
    std::unique_ptr<platform::SequentialFile> file = platform::Env::Default().OpenSequential(path);
    if (!file) {
      state.SkipWithError("cannot open the generated file");
      return;
    }
    std::uint64_t at = 0;
    for (;;) {
      std::ptrdiff_t got;
      if (view) {
        const unsigned char* data = nullptr;
        got = file->View(at, 1, data);
        if (got < 0) {
          state.SkipWithError("the host has no view of the file");
          return;
        }
        count(reinterpret_cast<const char*>(data), static_cast<std::size_t>(got));
      } else {
        got = file->Read(buffer.data(), buffer.size());
        if (got > 0) count(buffer.data(), static_cast<std::size_t>(got));
      }
      if (got <= 0) break;
      at += static_cast<std::uint64_t>(got);
    }
    bytes += static_cast<std::int64_t>(at);
  }
  benchmark::DoNotOptimize(lineFeeds);
  state.SetBytesProcessed(bytes);
  state.SetLabel(view ? "viewed" : "read");
}
BENCHMARK(BM_SourcePass)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
