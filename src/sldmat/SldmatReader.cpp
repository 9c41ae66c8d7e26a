// SolidWorks material files behind the reader interface.
#include "SldmatReader.h"

#include "MaterialScanner.h"

bool SldmatReader::Open(const std::string& path) {
  if (lines_.Open(path.c_str()) && lines_.DetectEncoding()) return true;
  lines_.Close();
  return false;
}

void SldmatReader::ReadMaterials(MaterialSink& sink, double densityFactor) {
  ScanMaterials(lines_, sink, densityFactor);
  lines_.Close();
}
