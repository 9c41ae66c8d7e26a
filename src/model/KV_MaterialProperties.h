// The record of one material: name, failure criterion, mechanical properties, two derived elastic
// constants and the unit system the values are meant in.
#pragma once

#include "KV_Base.h"
#include "KV_String.h"
#include "KV_Units.h"

enum FailureCriterion : int { Unspecified = 0, VonMises = 1, MaxShear = 2, Rankine = 3, CoulombMohr = 4 };

// The printed name of a criterion ("VonMises", ...); an empty text for a value outside 0 to 4.
const char* FailureCriterionName(int criterion);

class KV_MaterialProperties : public KV_Base {
 public:
  KV_MaterialProperties();
  // Records are never copied or assigned.
  KV_MaterialProperties(const KV_MaterialProperties&) = delete;
  KV_MaterialProperties& operator=(const KV_MaterialProperties&) = delete;
  ~KV_MaterialProperties() override;

  // One bit for each of nine properties whose value is greater than 1e-6 (see the .cpp for the bits).
  unsigned int DefinedPropertyMask() const;

  // Bits of DefinedPropertyMask that the import asks for.
  static constexpr unsigned int kDensityBit = 0x4;
  static constexpr unsigned int kPoissonRatioBit = 0x10;
  static constexpr unsigned int kElasticModulusBit = 0x20;
  // What a material needs to become a library row: density, Poisson's ratio and elastic modulus.
  static constexpr unsigned int kRequiredProperties = kDensityBit | kPoissonRatioBit | kElasticModulusBit;  // 0x34
  // Those three and yield strength: the criterion is VonMises.
  static constexpr unsigned int kVonMisesProperties = kRequiredProperties | 0x40;  // 0x74
  // Those three and tensile and compressive strength: the criterion is CoulombMohr.
  static constexpr unsigned int kCoulombMohrProperties = kRequiredProperties | 0x100 | 0x200;  // 0x334

  int WriteBody(std::ostream& out) override;
  int ReadBody(std::istream& in) override;

  int failureCriterion = Unspecified;
  KV_String name;
  double extraValue1 = 0.0;
  double extraValue2 = 0.0;
  double extraValue3 = 0.0;
  double elasticModulus = 0.0;
  double poissonRatio = 0.0;
  double density = 0.0;
  double yieldStrength = 0.0;
  double halfLameLambda = 0.0;
  double shearModulus = 0.0;
  double tensileStrength = 0.0;
  double compressiveStrength = 0.0;
  double extraValue4 = 0.0;
  double extraValue5 = 0.0;
  KV_Units units;

 private:
  // Reads the fields of the stored version; ReadBody then sets the current version.
  int ReadFields(std::istream& in);
};
