// The material record: construction, defined-property mask, criterion names, and its body in the
// tagged text form.
#include "model/KV_MaterialProperties.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "ModelTesting.h"
#include "model/TaggedText.h"

namespace {

using model_testing::Rest;
using Field = double KV_MaterialProperties::*;

TEST(KV_MaterialPropertiesTest, NewRecordIsEmptyVersionFourInSi) {
  const KV_MaterialProperties m;
  EXPECT_EQ(m.version, 4u);
  EXPECT_EQ(m.failureCriterion, Unspecified);
  EXPECT_EQ(m.name, "");
  EXPECT_EQ(m.name.version, 0u);
  EXPECT_EQ(m.DefinedPropertyMask(), 0u);
  EXPECT_EQ(m.units.version, 1u);
  EXPECT_EQ(m.units.unitSystem, SI);
  EXPECT_EQ(m.units.lengthUnit, "m");
  EXPECT_EQ(m.units.value, 0.0);
  for (Field f :
       {&KV_MaterialProperties::extraValue1, &KV_MaterialProperties::extraValue2, &KV_MaterialProperties::extraValue3,
        &KV_MaterialProperties::elasticModulus, &KV_MaterialProperties::poissonRatio, &KV_MaterialProperties::density,
        &KV_MaterialProperties::yieldStrength, &KV_MaterialProperties::halfLameLambda,
        &KV_MaterialProperties::shearModulus, &KV_MaterialProperties::tensileStrength,
        &KV_MaterialProperties::compressiveStrength, &KV_MaterialProperties::extraValue4,
        &KV_MaterialProperties::extraValue5}) {
    EXPECT_EQ(m.*f, 0.0);
  }
}

TEST(KV_MaterialPropertiesTest, CriterionNames) {
  const char* const names[] = {"Unspecified", "VonMises", "MaxShear", "Rankine", "CoulombMohr"};
  for (int c = 0; c < 5; ++c) EXPECT_STREQ(FailureCriterionName(c), names[c]);
  EXPECT_STREQ(FailureCriterionName(5), "");
  EXPECT_STREQ(FailureCriterionName(-1), "");
}

struct MaskRow {
  const char* label;
  std::vector<std::pair<Field, double>> values;  // on top of E 2.1e11, nu 0.3, density 7850
  unsigned expected;
};

const double kNaN = std::numeric_limits<double>::quiet_NaN();
const double kHuge = 1e300;

const MaskRow kMasks[] = {
    {"the three basics", {}, 0x34},
    {"with yield strength", {{&KV_MaterialProperties::yieldStrength, 2.5e8}}, 0x74},
    {"with tensile and compressive strength",
     {{&KV_MaterialProperties::tensileStrength, 4e8}, {&KV_MaterialProperties::compressiveStrength, 4e8}},
     0x334},
    {"exactly 1e-6 is not given", {{&KV_MaterialProperties::yieldStrength, 0.000001}}, 0x34},
    {"1.1e-6 is given", {{&KV_MaterialProperties::yieldStrength, 0.0000011}}, 0x74},
    {"negative density", {{&KV_MaterialProperties::density, -7850}}, 0x30},
    {"not-a-number modulus", {{&KV_MaterialProperties::elasticModulus, kNaN}}, 0x14},
    {"extra values 1 to 3",
     {{&KV_MaterialProperties::extraValue1, 1},
      {&KV_MaterialProperties::extraValue2, 1},
      {&KV_MaterialProperties::extraValue3, 1}},
     0xBE},
    {"fields outside the mask",
     {{&KV_MaterialProperties::extraValue4, kHuge},
      {&KV_MaterialProperties::extraValue5, kHuge},
      {&KV_MaterialProperties::halfLameLambda, kHuge},
      {&KV_MaterialProperties::shearModulus, kHuge}},
     0x34},
};

TEST(KV_MaterialPropertiesTest, DefinedPropertyMask) {
  for (const MaskRow& row : kMasks) {
    SCOPED_TRACE(row.label);
    KV_MaterialProperties m;
    m.elasticModulus = 2.1e11;
    m.poissonRatio = 0.3;
    m.density = 7850;
    for (const auto& [field, value] : row.values) m.*field = value;
    EXPECT_EQ(m.DefinedPropertyMask(), row.expected);
  }
}

// The record body in the tagged text form.

const char kSteelText[] =
    "<KV_MaterialProperties>\n"
    " 4\n"
    "  1\n"
    "  7.238e+008\n"
    "  0\n"
    "  6.20422e+008\n"
    "  0\n"
    "  0\n"
    "  0\n"
    "  0\n"
    "  0\n"
    "  <KV_Units>\n"
    " 1\n"
    "    0\n"
    "    0\n"
    "    0\n"
    "  </KV_Units>\n"
    "  <KV_String>\n"
    " 0\n"
    "    \"Steel\"\n"
    "  </KV_String>\n"
    "  2.1e+011\n"
    "  0.28\n"
    "  7800\n"
    "</KV_MaterialProperties>\n";

void MakeSteel(KV_MaterialProperties& m) {
  m.failureCriterion = VonMises;
  m.name = "Steel";
  m.tensileStrength = 7.238e8;
  m.yieldStrength = 6.20422e8;
  m.elasticModulus = 2.1e11;
  m.poissonRatio = 0.28;
  m.density = 7800;
}

// Reads one record with ReadAny; result and record (null when none was created).
std::pair<int, std::unique_ptr<KV_MaterialProperties>> ReadRecord(std::istream& in) {
  KV_Base reader;
  KV_Base* created = nullptr;
  const int result = reader.ReadAny(in, created);
  std::unique_ptr<KV_Base> owned(created);
  auto* record = dynamic_cast<KV_MaterialProperties*>(owned.get());
  if (record) owned.release();
  EXPECT_EQ(owned, nullptr) << "created an object of another class";
  return {result, std::unique_ptr<KV_MaterialProperties>(record)};
}

void ExpectStoredFieldsEqual(const KV_MaterialProperties& a, const KV_MaterialProperties& b) {
  EXPECT_EQ(a.failureCriterion, b.failureCriterion);
  EXPECT_EQ(a.name, b.name);
  for (Field f :
       {&KV_MaterialProperties::extraValue1, &KV_MaterialProperties::extraValue2, &KV_MaterialProperties::extraValue3,
        &KV_MaterialProperties::elasticModulus, &KV_MaterialProperties::poissonRatio, &KV_MaterialProperties::density,
        &KV_MaterialProperties::yieldStrength, &KV_MaterialProperties::tensileStrength,
        &KV_MaterialProperties::compressiveStrength, &KV_MaterialProperties::extraValue4,
        &KV_MaterialProperties::extraValue5}) {
    EXPECT_EQ(a.*f, b.*f);
  }
  EXPECT_EQ(a.units.unitSystem, b.units.unitSystem);
  EXPECT_EQ(a.units.quantityKind, b.units.quantityKind);
  EXPECT_EQ(a.units.value, b.units.value);
}

TEST(KV_MaterialPropertiesBodyTest, WorkedExampleIsWrittenByteForByte) {
  KV_MaterialProperties m;
  MakeSteel(m);
  std::ostringstream out;
  EXPECT_EQ(WriteTagged(out, m), 0);
  EXPECT_EQ(out.str(), kSteelText);
  EXPECT_EQ(nestingDepth, 0);
}

TEST(KV_MaterialPropertiesBodyTest, WorkedExampleReadsBackWithDerivedConstants) {
  std::istringstream in(kSteelText);
  auto [result, record] = ReadRecord(in);
  EXPECT_EQ(result, 0);
  ASSERT_NE(record, nullptr);
  KV_MaterialProperties steel;
  MakeSteel(steel);
  ExpectStoredFieldsEqual(*record, steel);
  EXPECT_EQ(record->version, 4u);
  EXPECT_NEAR(record->halfLameLambda, 5.22017e10, 1e5);
  EXPECT_DOUBLE_EQ(record->shearModulus, 8.203125e10);
  EXPECT_TRUE(in.good());
  EXPECT_EQ(Rest(in), "");
}

// A record with every stored field set, in CGS, so that each version's share shows.
void MakeFull(KV_MaterialProperties& m) {
  MakeSteel(m);
  m.failureCriterion = Rankine;
  m.compressiveStrength = 9.5e8;
  m.extraValue1 = 1.5;
  m.extraValue2 = 2.5;
  m.extraValue3 = 3.5;
  m.extraValue4 = 4.5;
  m.extraValue5 = 5.5;
  m.units.SetUnitSystem(CGS);
  m.units.quantityKind = Density;
  m.units.value = 7.85;
}

// The block of an older stored version: the written lines without the newer versions' fields.
std::string OlderBlock(const std::string& full, unsigned version) {
  std::vector<std::string> lines;
  std::istringstream in(full);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Lines after the version line that only newer versions carry.
  const std::size_t dropped[] = {0, 3 + 6 + 6, 3 + 6, 3, 0};  // 1: all but name and E, nu, density
  lines[1] = " " + std::to_string(version);
  lines.erase(lines.begin() + 2, lines.begin() + 2 + static_cast<std::ptrdiff_t>(dropped[version]));
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

TEST(KV_MaterialPropertiesBodyTest, OlderVersionsFillTheirFieldsOnly) {
  KV_MaterialProperties full;
  MakeFull(full);
  std::ostringstream out;
  ASSERT_EQ(WriteTagged(out, full), 0);

  for (unsigned version = 1; version <= 4; ++version) {
    SCOPED_TRACE(version);
    std::istringstream in(OlderBlock(out.str(), version));
    auto [result, record] = ReadRecord(in);
    EXPECT_EQ(result, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->version, 4u);

    KV_MaterialProperties expected;
    expected.name = full.name;
    expected.elasticModulus = full.elasticModulus;
    expected.poissonRatio = full.poissonRatio;
    expected.density = full.density;
    if (version >= 2) expected.units = full.units;
    if (version >= 3) {
      expected.yieldStrength = full.yieldStrength;
      expected.extraValue1 = full.extraValue1;
      expected.extraValue2 = full.extraValue2;
      expected.extraValue3 = full.extraValue3;
      expected.extraValue4 = full.extraValue4;
      expected.extraValue5 = full.extraValue5;
    }
    if (version >= 4) {
      expected.failureCriterion = full.failureCriterion;
      expected.tensileStrength = full.tensileStrength;
      expected.compressiveStrength = full.compressiveStrength;
    }
    ExpectStoredFieldsEqual(*record, expected);
    EXPECT_EQ(record->units.lengthUnit, version >= 2 ? "cm" : "m");
    EXPECT_NEAR(record->halfLameLambda, 5.22017e10, 1e5);
    EXPECT_DOUBLE_EQ(record->shearModulus, 8.203125e10);
    EXPECT_EQ(Rest(in), "");
  }
}

TEST(KV_MaterialPropertiesBodyTest, VersionFiveIsTooNewAndReadsNothing) {
  std::string text = kSteelText;
  text.replace(text.find(" 4\n"), 3, " 5\n");
  std::istringstream in(text);
  auto [result, record] = ReadRecord(in);
  EXPECT_EQ(result, ErrVersionTooNew);
  ASSERT_NE(record, nullptr);  // handed over although its body failed
  EXPECT_EQ(record->version, 4u);
  EXPECT_EQ(record->failureCriterion, Unspecified);
  EXPECT_EQ(record->name, "");
  // The closing-tag search ran into the body: the rest of the version line and four number lines.
  EXPECT_EQ(Rest(in).substr(0, 12), "  0\n  0\n  0\n");
}

struct BadRecordRow {
  const char* label;
  const char* from;  // replaced in the worked example
  const char* to;
  int result;
};

const BadRecordRow kBadRecords[] = {
    {"version 0", " 4\n", " 0\n", ErrReadFailed},
    {"version -1 reads as the largest unsigned", " 4\n", " -1\n", ErrVersionTooNew},
    {"version beyond unsigned", " 4\n", " 99999999999\n", ErrVersionTooNew},
    {"version not a number", " 4\n", " four\n", ErrReadFailed},
    {"no tag", "<KV_MaterialProperties>\n", "KV_MaterialProperties\n", ErrReadFailed},
    {"unregistered class", "<KV_MaterialProperties>\n", "<KV_Material>\n", ErrNoSuchClass},
    {"ends right after the last number", "  7800\n</KV_MaterialProperties>\n", "  7800", ErrReadFailed},
    {"malformed yield strength", "  6.20422e+008\n", "  6,20422e+008\n", ErrReadFailed},
    {"criterion beyond int", "  1\n  7.238e+008\n", "  99999999999\n  7.238e+008\n", ErrReadFailed},
};

TEST(KV_MaterialPropertiesBodyTest, BadRecordsGiveResultCodes) {
  for (const BadRecordRow& row : kBadRecords) {
    SCOPED_TRACE(row.label);
    std::string text = kSteelText;
    text.replace(text.find(row.from), std::string(row.from).size(), row.to);
    std::istringstream in(text);
    auto [result, record] = ReadRecord(in);
    EXPECT_EQ(result, row.result);
    if (record) {
      EXPECT_EQ(record->version, 4u);
      EXPECT_EQ(record->halfLameLambda, 0.0);
      EXPECT_EQ(record->shearModulus, 0.0);
    }
  }
}

TEST(KV_MaterialPropertiesBodyTest, FailedNumberLeavesLaterFieldsAlone) {
  std::string text = kSteelText;
  text.replace(text.find("  6.20422e+008\n"), 15, "  x\n");
  std::istringstream in(text);
  auto [result, record] = ReadRecord(in);
  EXPECT_EQ(result, ErrReadFailed);
  ASSERT_NE(record, nullptr);
  EXPECT_EQ(record->failureCriterion, VonMises);  // read before the failure
  EXPECT_EQ(record->tensileStrength, 7.238e8);
  EXPECT_EQ(record->name, "");  // after it
  EXPECT_EQ(record->elasticModulus, 0.0);
}

// A version-2 record whose units block is replaced: the nested result is dropped, and only the
// stream state at the end of the body decides.
struct NestedRow {
  const char* label;
  const char* unitsBlock;
  int result;
  const char* name;
};

const NestedRow kNested[] = {
    // The mismatch's closing-tag search stops at the string's closing tag; the name block follows.
    {"a string block in place of the units", "  <KV_String>\n 0\n    \"x\"\n  </KV_String>\n", 0, "Steel"},
    // The units' search takes the name block, the name's search the numbers and the closing tag.
    {"no units block", "", ErrReadFailed, ""},
    {"units block too new", "  <KV_Units>\n 2\n    1\n    0\n    0\n  </KV_Units>\n", 0, "Steel"},
};

TEST(KV_MaterialPropertiesBodyTest, NestedBlockResultsAreDropped) {
  for (const NestedRow& row : kNested) {
    SCOPED_TRACE(row.label);
    std::istringstream in(std::string("<KV_MaterialProperties>\n 2\n") + row.unitsBlock +
                          "  <KV_String>\n 0\n    \"Steel\"\n  </KV_String>\n  2.1e+011\n  0.28\n  7800\n"
                          "</KV_MaterialProperties>\n");
    auto [result, record] = ReadRecord(in);
    EXPECT_EQ(result, row.result);
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(record->units.unitSystem, SI);
    EXPECT_EQ(record->name, row.name);
  }
}

TEST(KV_MaterialPropertiesBodyTest, DegenerateRatiosGiveNonFiniteConstants) {
  for (std::string nu : {"0.5", "-1"}) {
    SCOPED_TRACE(nu);
    std::istringstream in("<KV_MaterialProperties>\n 1\n  <KV_String>\n 0\n    \"X\"\n  </KV_String>\n  2.1e+011\n  " +
                          nu + "\n  7800\n</KV_MaterialProperties>\n");
    auto [result, record] = ReadRecord(in);
    EXPECT_EQ(result, 0);
    ASSERT_NE(record, nullptr);
    EXPECT_FALSE(std::isfinite(record->halfLameLambda));
    if (nu == "-1") {
      EXPECT_FALSE(std::isfinite(record->shearModulus));
    }
  }
}

TEST(KV_MaterialPropertiesBodyTest, EveryCutBeforeTheLastNumberLineFails) {
  const std::string text = kSteelText;
  const std::size_t whole = text.find("</KV_MaterialProperties>");
  for (std::size_t cut = 0; cut < whole; ++cut) {
    SCOPED_TRACE(cut);
    std::istringstream in(text.substr(0, cut));
    auto [result, record] = ReadRecord(in);
    EXPECT_NE(result, 0);
  }
}

}  // namespace
