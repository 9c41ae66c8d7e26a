// The SolidWorks material scanner: a line scanner (not an XML parser) that turns each material
// element of a file into the values the import needs and hands them to its caller.
#pragma once

#include "TextLineReader.h"
#include "platform/ON_String.h"

// What one material element yields. Density is already multiplied by the scan's density factor.
struct ScannedMaterial {
  ON_String name;
  double elasticModulus = 0.0;
  double poissonRatio = 0.0;
  double density = 0.0;
  double yieldStrength = 0.0;
  double tensileStrength = 0.0;
  double compressiveStrength = 0.0;
};

// Receives each element when it has ended (its end line, or the end of the file inside it).
class MaterialSink {
 public:
  virtual ~MaterialSink() = default;
  virtual void OnMaterial(const ScannedMaterial& material) = 0;
};

// Reads lines from a ready reader until ReadLine returns false, handing every element to sink. Each
// DENS value is multiplied by densityFactor (1000: the file's g/cm3 to kg/m3).
void ScanMaterials(TextLineReader& reader, MaterialSink& sink, double densityFactor = 1000.0);
