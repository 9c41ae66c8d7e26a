// Arbitrary bytes as a SolidWorks material file: the line reader, its encoding detection and the
// scanner (in the density unit the file decides), each element made a record, classified and
// written as a row. Then the same bytes go through the import stage itself, which must append
// exactly those rows and count the same invalid materials.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "FuzzTempDir.h"
#include "conversion/LibraryRow.h"
#include "conversion/MaterialConverter.h"
#include "conversion/ProgressReporter.h"
#include "model/KV_MaterialProperties.h"
#include "platform/ON_wString.h"
#include "sldmat/DensityUnit.h"
#include "sldmat/MaterialScanner.h"
#include "sldmat/TextLineReader.h"

namespace {

// What the import stage does with an element: a record, its criterion, and a row when it is valid.
class RowSink : public MaterialSink {
 public:
  void OnMaterial(const ScannedMaterial& m) override {
    KV_MaterialProperties record;
    if (BuildImportRecord(m, record) != 0) {
      ++invalid;
      return;
    }
    const std::size_t start = rows.size();
    AppendLibraryRow(rows, record);
    // A row holds its eight separators and its line end whatever the name and numbers were.
    if (rows.size() - start < 8 + 2 || rows.compare(rows.size() - 3, 3, "|\r\n") != 0) __builtin_trap();
  }

  std::string rows;
  int invalid = 0;
};

class NoProgress : public ProgressReporter {
 public:
  void SetPosition(int) override {}
};

constexpr char kHeader[] = "1\r\n2\r\n3\r\n4\r\n5\r\n";

std::string ReadAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "material file fuzz check failed: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzzsupport::Places& places = fuzzsupport::LibraryPlaces();
  static const std::filesystem::path path = fuzzsupport::TempDir() / "input.sldmat";
  fuzzsupport::WriteFile(path, data, size);

  TextLineReader reader;
  if (!reader.Open(path.c_str())) Fail("Open failed on a readable file");
  if (!reader.DetectEncoding()) {
    // Only a file of fewer than three bytes has no encoding.
    if (size >= 3) Fail("DetectEncoding failed on three bytes or more");
    return 0;
  }
  // The import reads the densities in the unit the file's own values decide: a first pass, then
  // the file again from its start.
  const DensityUnit unit = DecideDensityUnit(reader);
  reader.Close();
  if (!reader.Open(path.c_str()) || !reader.DetectEncoding()) Fail("the file could not be read twice");
  RowSink sink;
  ScanMaterials(reader, sink, DensityFactor(unit));
  reader.Close();

  fuzzsupport::WriteFile(places.library, kHeader, sizeof kHeader - 1);
  ON_wString source;
  source = path.c_str();
  MaterialConverter job(source);
  NoProgress progress;
  if (!job.Import(progress)) Fail("Import failed");
  if (job.Results().invalidCount != sink.invalid) Fail("Import counted other invalid materials");
  if (ReadAll(places.library) != kHeader + sink.rows) Fail("Import appended other rows");
  return 0;
}
