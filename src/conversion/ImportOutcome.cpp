// The dense-row warning shared by the window and the command line.
#include "ImportOutcome.h"

std::string DenseRowsWarning(int rows, bool hintKilograms) {
  std::string text = "Warning: " + std::to_string(rows) + (rows == 1 ? " row has" : " rows have") +
                     " a density above 30,000 kg/m3, denser than any element";
  if (hintKilograms) {
    text += ": the file probably stores kg/m3 (veltrana-import --density-unit kg/m3 reads it so).";
  } else {
    text += ".";
  }
  return text;
}
