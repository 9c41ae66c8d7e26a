// The dense-row warning of the command line.
#include "ImportOutcome.h"

std::string DenseRowsWarning(int rows, DensityUnit unitRead, bool unitForced) {
  std::string text = "Warning: " + std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
                     " a density above 30,000 kg/m3, denser than any element";
  if (unitRead == DensityUnit::KilogramsPerCubicMetre) return text + ".";
  if (unitForced) return text + ": the file probably stores kg/m3 (veltrana-import --density-unit kg/m3 reads it so).";
  // Most of the file's values are g/cm3, these few kg/m3: the repair divides exactly these rows.
  return text + ": the file mixes kg/m3 with g/cm3 (veltrana-import --fix-densities divides them by 1000).";
}
