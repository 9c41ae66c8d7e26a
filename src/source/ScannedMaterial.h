// What every material source yields: one material at a time, as plain values, handed to a sink.
// Source-free: a reader of any format fills it; the import turns it into a library row.
#pragma once

#include <cstddef>
#include <utility>

#include "platform/ON_String.h"

// Width of the library row's name field, which is also its duplicate key: longer names are cut.
constexpr std::size_t kMaterialNameWidth = 40;

// One material as a source yields it. Density is in kg/m3 (a reader applies its density factor);
// the other values are in the units the library rows hold (Pa, and Poisson's ratio as a ratio). A
// value the source does not give stays 0.
struct ScannedMaterial {
  ON_String name;
  double elasticModulus = 0.0;
  double poissonRatio = 0.0;
  double density = 0.0;
  double yieldStrength = 0.0;
  double tensileStrength = 0.0;
  double compressiveStrength = 0.0;

  // Back to no name and no value, as constructed; the name keeps its buffer for the next one.
  void Reset() {
    ON_String kept = std::move(name);
    *this = ScannedMaterial();
    kept = "";
    name = std::move(kept);
  }
};

// Receives each material of a source, in source order.
class MaterialSink {
 public:
  virtual ~MaterialSink() = default;
  virtual void OnMaterial(const ScannedMaterial& material) = 0;
};

// The name cut every source applies: a name longer than kMaterialNameWidth is cut at its last space
// within the first kMaterialNameWidth characters (before it, not counting a space at the start);
// without such a space it stays as it is and the row's name field widens.
void CutMaterialName(ON_String& name);
