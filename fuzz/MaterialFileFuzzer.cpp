// Arbitrary bytes as a SolidWorks material file: the line reader, its encoding detection and the
// scanner, with every element turned into a record, classified and written as a row as the import does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "FuzzTempDir.h"
#include "conversion/LibraryRow.h"
#include "model/KV_MaterialProperties.h"
#include "sldmat/MaterialScanner.h"
#include "sldmat/TextLineReader.h"

namespace {

class RowSink : public MaterialSink {
public:
  void OnMaterial(const ScannedMaterial& m) override {
    KV_MaterialProperties record;
    record.name = m.name.str();
    record.elasticModulus = m.elasticModulus;
    record.poissonRatio = m.poissonRatio;
    record.density = m.density;
    record.yieldStrength = m.yieldStrength;
    record.tensileStrength = m.tensileStrength;
    record.compressiveStrength = m.compressiveStrength;
    const unsigned int mask = record.DefinedPropertyMask();
    if ((mask & 0x74) == 0x74) {
      record.failureCriterion = VonMises;
    } else if ((mask & 0x334) == 0x334) {
      record.failureCriterion = CoulombMohr;
    } else {
      record.failureCriterion = Unspecified;
    }
    if ((mask & 0x34) != 0x34) return;
    row_.clear();
    AppendLibraryRow(row_, record);
    // A row holds its eight separators and its line end whatever the name and numbers were.
    if (row_.size() < 8 + 2 || row_.compare(row_.size() - 3, 3, "|\r\n") != 0) __builtin_trap();
  }

private:
  std::string row_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const std::filesystem::path path = fuzzsupport::TempDir() / "input.sldmat";
  fuzzsupport::WriteFile(path, data, size);

  TextLineReader reader;
  if (!reader.Open(path.c_str())) __builtin_trap();
  if (!reader.DetectEncoding()) {
    // Only a file of fewer than three bytes has no encoding.
    if (size >= 3) __builtin_trap();
    return 0;
  }
  RowSink sink;
  ScanMaterials(reader, sink);
  reader.Close();
  return 0;
}
