// The material record: construction, the defined-property mask and the failure criterion names.
#include "model/KV_MaterialProperties.h"

namespace {

// A property counts as given only above this; the import leaves missing ones at 0.0.
constexpr double kDefinedThreshold = 0.000001;

}  // namespace

const char* FailureCriterionName(int criterion) {
  switch (criterion) {
    case Unspecified: return "Unspecified";
    case VonMises: return "VonMises";
    case MaxShear: return "MaxShear";
    case Rankine: return "Rankine";
    case CoulombMohr: return "CoulombMohr";
    default: return "";
  }
}

KV_MaterialProperties::KV_MaterialProperties() { version = 4; }

KV_MaterialProperties::~KV_MaterialProperties() = default;

unsigned int KV_MaterialProperties::DefinedPropertyMask() const {
  struct Bit {
    double KV_MaterialProperties::*field;
    unsigned int bit;
  };
  static constexpr Bit kBits[] = {
      {&KV_MaterialProperties::extraValue1, 0x2},       {&KV_MaterialProperties::density, 0x4},
      {&KV_MaterialProperties::extraValue3, 0x8},       {&KV_MaterialProperties::poissonRatio, 0x10},
      {&KV_MaterialProperties::elasticModulus, 0x20},   {&KV_MaterialProperties::yieldStrength, 0x40},
      {&KV_MaterialProperties::extraValue2, 0x80},      {&KV_MaterialProperties::tensileStrength, 0x100},
      {&KV_MaterialProperties::compressiveStrength, 0x200},
  };
  unsigned int mask = 0;
  for (const Bit& b : kBits) {
    // A not-a-number value compares false and so leaves its bit clear.
    if (this->*b.field > kDefinedThreshold) mask |= b.bit;
  }
  return mask;
}

int KV_MaterialProperties::WriteBody(std::ostream&) { return ErrNotImplemented; }
int KV_MaterialProperties::ReadBody(std::istream&) { return ErrNotImplemented; }
