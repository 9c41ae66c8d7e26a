// SolidWorks material files behind the reader interface.
#include "SldmatReader.h"

#include "DensityUnit.h"
#include "MaterialScanner.h"

bool SldmatReader::Open(const std::string& path) {
  path_ = path;
  if (lines_.Open(path.c_str()) && lines_.DetectEncoding()) return true;
  lines_.Close();
  return false;
}

bool SldmatReader::DecideDensityUnit(bool& kilograms) {
  // A first pass over the density lines, then the file again from its start.
  kilograms = ::DecideDensityUnit(lines_) == DensityUnit::KilogramsPerCubicMetre;
  return Open(path_);
}

void SldmatReader::ReadMaterials(MaterialSink& sink, double densityFactor) {
  ScanMaterials(lines_, sink, densityFactor);
  lines_.Close();
}
