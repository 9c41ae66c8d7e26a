// The seam between a kind of source file and the import: a reader opens one source and hands its
// materials to a sink. Which reader reads a path is decided in one place (conversion/MaterialSources).
#pragma once

#include <string>

#include "source/ScannedMaterial.h"

class MaterialReader {
 public:
  virtual ~MaterialReader() = default;

  // Opens the source at path (narrow path form) and checks that it can be read at all. False when
  // it cannot; the import then stops before the library is touched.
  virtual bool Open(const std::string& path) = 0;

  // Reads the opened source once, from its start, to decide whether its densities are in kg/m3
  // (kilograms true) or g/cm3, and makes it ready to be read again from its start by
  // ReadMaterials. False when it cannot be read again; the import then stops as for Open.
  virtual bool DecideDensityUnit(bool& kilograms) = 0;

  // Hands every material of the opened source to sink, in source order. DENS-like values are
  // multiplied by densityFactor (1000: g/cm3 to kg/m3). A read error ends the materials early, as
  // the end of the source would.
  virtual void ReadMaterials(MaterialSink& sink, double densityFactor) = 0;
};
