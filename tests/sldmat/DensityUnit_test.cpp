// The density unit of a file, decided from its own values before the first row.
#include "sldmat/DensityUnit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TempFolder.h"
#include "sldmat/TextLineReader.h"

namespace {

// Each element's DENS values in file order; an element without any has no DENS line.
using Elements = std::vector<std::vector<std::string>>;

std::string SourceOf(const Elements& elements) {
  std::string text = "<?xml version=\"1.0\" encoding=\"UTF-16\"?>\n<materials>\n";
  for (const auto& densities : elements) {
    text += "\t<material name=\"M\">\n\t\t<EX value=\"2e11\"/>\n";
    for (const std::string& value : densities)
      text += "\t\t<DENS displayname=\"Mass density\" value=\"" + value + "\"/>\n";
    text += "\t\t<NUXY value=\"0.3\"/>\n\t</material>\n";
  }
  return text + "</materials>\n";
}

std::string AsUtf16Le(const std::string& s) {
  std::string out = "\xFF\xFE";
  for (char c : s) {
    out += c;
    out += '\0';
  }
  return out;
}

DensityUnit Decide(const std::string& bytes) {
  TempFolder folder;
  const std::string path = folder.Write("in.sldmat", bytes);
  TextLineReader reader;
  EXPECT_TRUE(reader.Open(path.c_str()));
  EXPECT_TRUE(reader.DetectEncoding());
  return DecideDensityUnit(reader);
}

struct DecisionCase {
  const char* label;
  Elements elements;
  DensityUnit unit;
};

constexpr DensityUnit kGrams = DensityUnit::GramsPerCubicCentimetre;
constexpr DensityUnit kKilograms = DensityUnit::KilogramsPerCubicMetre;

const DecisionCase kDecisions[] = {
    {"AllAbove", {{"7858"}, {"2700"}, {"1190"}}, kKilograms},
    {"AllBelow", {{"7.85"}, {"2.7"}, {"1.19"}}, kGrams},
    {"MajorityAbove", {{"7858"}, {"1.1"}, {"2700"}}, kKilograms},
    {"MajorityBelow", {{"7.85"}, {"7858"}, {"2.7"}}, kGrams},
    {"HalfAboveIsNoMajority", {{"7858"}, {"2.7"}}, kGrams},
    {"ThirtyItselfIsNotAbove", {{"30"}, {"30"}, {"30.001"}}, kGrams},
    {"JustAboveThirty", {{"30.001"}, {"30"}, {"30.001"}}, kKilograms},
    {"NoDensities", {{}, {}}, kGrams},
    {"NoElements", {}, kGrams},
    // Values of 0 or less, and elements without one, are no density values.
    {"ZeroAndNegativeDoNotCount", {{"0"}, {"-7858"}, {"abc"}, {"7858"}}, kKilograms},
    {"ElementsWithoutDensityDoNotCount", {{}, {}, {"2.7"}, {}}, kGrams},
    // The last DENS line of an element is its value, as it is for its row.
    {"LastLineOfAnElementCounts", {{"7.85", "7850"}, {"2700", "2.7"}, {"1.1", "1190"}}, kKilograms},
};

void PrintTo(const DecisionCase& c, std::ostream* os) { *os << c.label; }

class DensityDecision : public ::testing::TestWithParam<DecisionCase> {};

TEST_P(DensityDecision, InEveryEncoding) {
  const DecisionCase& c = GetParam();
  const std::string text = SourceOf(c.elements);
  EXPECT_EQ(Decide(text), c.unit) << "without a mark";
  EXPECT_EQ(Decide("\xEF\xBB\xBF" + text), c.unit) << "UTF-8 with a mark";
  EXPECT_EQ(Decide(AsUtf16Le(text)), c.unit) << "UTF-16";
}

INSTANTIATE_TEST_SUITE_P(Cases, DensityDecision, ::testing::ValuesIn(kDecisions),
                         [](const auto& p) { return std::string(p.param.label); });

// Only elements count: a DENS line outside one (before the first, after an end line) is no value.
TEST(DensityDecision, DensityLinesOutsideElementsDoNotCount) {
  const std::string stray = "<DENS value=\"7858\"/>\n";
  EXPECT_EQ(Decide(stray + stray + SourceOf({{"7.85"}}) + stray), kGrams);
}

TEST(DensityTally, MoreThanHalfAboveTheLimit) {
  DensityTally tally;
  EXPECT_EQ(tally.Unit(), kGrams);
  tally.Add(kGramsPerCubicCentimetreLimit);
  tally.Add(1e9);
  EXPECT_EQ(tally.values, 2u);
  EXPECT_EQ(tally.Unit(), kGrams);
  tally.Add(0.0);
  tally.Add(-5.0);
  EXPECT_EQ(tally.values, 2u);
  tally.Add(31.0);
  EXPECT_EQ(tally.Unit(), kKilograms);
}

}  // namespace
