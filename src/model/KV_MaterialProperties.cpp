// The material record: construction, the defined-property mask and the failure criterion names.
#include "model/KV_MaterialProperties.h"

#include "model/TaggedText.h"

namespace {

// A property counts as given only above this; the import leaves missing ones at 0.0.
constexpr double kDefinedThreshold = 0.000001;

}  // namespace

const char* FailureCriterionName(int criterion) {
  switch (criterion) {
    case Unspecified:
      return "Unspecified";
    case VonMises:
      return "VonMises";
    case MaxShear:
      return "MaxShear";
    case Rankine:
      return "Rankine";
    case CoulombMohr:
      return "CoulombMohr";
    default:
      return "";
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
      {&KV_MaterialProperties::extraValue1, 0x2},           {&KV_MaterialProperties::density, 0x4},
      {&KV_MaterialProperties::extraValue3, 0x8},           {&KV_MaterialProperties::poissonRatio, 0x10},
      {&KV_MaterialProperties::elasticModulus, 0x20},       {&KV_MaterialProperties::yieldStrength, 0x40},
      {&KV_MaterialProperties::extraValue2, 0x80},          {&KV_MaterialProperties::tensileStrength, 0x100},
      {&KV_MaterialProperties::compressiveStrength, 0x200},
  };
  unsigned int mask = 0;
  for (const Bit& b : kBits) {
    // A not-a-number value compares false and so leaves its bit clear.
    if (this->*b.field > kDefinedThreshold) mask |= b.bit;
  }
  return mask;
}

int KV_MaterialProperties::WriteBody(std::ostream& out) {
  // Newest fields first: every older layout is the tail of this one.
  WriteIntegerLine(out, failureCriterion);
  WriteDoubleLine(out, tensileStrength);
  WriteDoubleLine(out, compressiveStrength);
  WriteDoubleLine(out, yieldStrength);
  WriteDoubleLine(out, extraValue1);
  WriteDoubleLine(out, extraValue2);
  WriteDoubleLine(out, extraValue3);
  WriteDoubleLine(out, extraValue4);
  WriteDoubleLine(out, extraValue5);
  WriteTagged(out, units);
  WriteTagged(out, name);
  WriteDoubleLine(out, elasticModulus);
  WriteDoubleLine(out, poissonRatio);
  WriteDoubleLine(out, density);
  return KV_Ok;
}

int KV_MaterialProperties::ReadBody(std::istream& in) {
  const int result = ReadFields(in);
  // Whatever was stored, the record in memory has the current layout.
  version = 4;
  return result;
}

int KV_MaterialProperties::ReadFields(std::istream& in) {
  if (version > 4) return ErrVersionTooNew;
  if (version == 0) return ErrReadFailed;

  // Start at the stored version's fields and read on to the oldest ones. After a failed read every
  // later extraction fails too, so the fields after it keep their values.
  switch (version) {
    case 4:
      ExtractNumber(in, failureCriterion);
      ExtractNumber(in, tensileStrength);
      ExtractNumber(in, compressiveStrength);
      [[fallthrough]];
    case 3:
      ExtractNumber(in, yieldStrength);
      ExtractNumber(in, extraValue1);
      ExtractNumber(in, extraValue2);
      ExtractNumber(in, extraValue3);
      ExtractNumber(in, extraValue4);
      ExtractNumber(in, extraValue5);
      [[fallthrough]];
    case 2:
      // A missing or mismatched nested block shows only through the stream state below.
      units.ReadInto(in);
      [[fallthrough]];
    default:
      name.ReadInto(in);
      ExtractNumber(in, elasticModulus);
      ExtractNumber(in, poissonRatio);
      ExtractNumber(in, density);
  }
  // End of file right after the last number counts as a failure too.
  if (StreamFailed(in)) return ErrReadFailed;

  // No guard for a ratio of 0.5 or -1: the infinities or not-a-number values are kept.
  const double twiceOnePlusNu = 2.0 * (1.0 + poissonRatio);
  halfLameLambda = elasticModulus * poissonRatio / (twiceOnePlusNu * (1.0 - 2.0 * poissonRatio));
  shearModulus = elasticModulus / twiceOnePlusNu;
  return KV_Ok;
}
