// The parser of stored rows on literal rows of every layout ever written, byte for byte: never rows
// built from today's column table, so a new column in the writer cannot change what an older row is.
#include "conversion/StoredRow.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <span>
#include <string>

#include "conversion/RowColumns.h"
#include "model/KV_MaterialProperties.h"

namespace {

// Layout 1 (eight fields), as the first release wrote it.
constexpr char kLayout1Steel[] =
    "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
    "2.20594e+008|3.99826e+008|0           |";

struct ParseCase {
  const char* label;
  std::string line;
  bool isRow;
  int layout;
  std::string name;
  int criterion;
  std::string density;  // the field's text without padding; empty: not a valid number
};

const ParseCase kParseCases[] = {
    {"Layout1", kLayout1Steel, true, 1, "Plain Carbon Steel", VonMises, "7800"},
    {"Layout1TrailingSpaces", std::string(kLayout1Steel) + "   ", true, 1, "Plain Carbon Steel", VonMises, "7800"},
    {"Layout1WideNameWithBar",
     "Glass|fibre Axxxxxxxxxxxxxxxxxxxxxxxxxxxxxx|MaxShear    |2230        |6.4e+010    |n/a         |0           |"
     "6.9e+007    |0           |",
     true, 1, "Glass|fibre Axxxxxxxxxxxxxxxxxxxxxxxxxxxxxx", MaxShear, "2230"},
    {"Layout1DensityNotANumber",
     "Typed density                           |VonMises    |7858000 kg  |2e+011      |0.3         |0           |"
     "0           |0           |",
     true, 1, "Typed density", VonMises, ""},
    {"Layout1Overflowing",
     "Overflowed                              |Unspecified |1e999       |2e+011      |0.3         |0           |"
     "0           |0           |",
     true, 1, "Overflowed", Unspecified, "1e999"},
    {"UnknownCriterion",
     "Plain Carbon Steel                      |Tresca      |7800        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |",
     false, 0, "", 0, ""},
    {"SevenFields",
     "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|",
     false, 0, "", 0, ""},
    {"TextAfterLastBar", std::string(kLayout1Steel) + " note", false, 0, "", 0, ""},
    {"HandNote", "Note | VonMises | 7858000 | see above |", false, 0, "", 0, ""},
    {"Empty", "", false, 0, "", 0, ""},
    {"OnlySpaces", "   ", false, 0, "", 0, ""},
};

class StoredRowParse : public testing::TestWithParam<ParseCase> {};

TEST_P(StoredRowParse, FindsTheFieldsFromTheRowsEnd) {
  const ParseCase& c = GetParam();
  StoredRow row;
  ASSERT_EQ(ParseStoredRow(c.line, row), c.isRow);
  if (!c.isRow) return;
  EXPECT_EQ(row.layout, c.layout);
  EXPECT_EQ(row.name.text, c.name);
  EXPECT_EQ(row.failureCriterion, c.criterion);
  const StoredRow::Number& density = row[StoredField::Density];
  EXPECT_TRUE(density.present);
  EXPECT_EQ(density.valid, !c.density.empty());
  if (density.valid) {
    EXPECT_EQ(density.field.text, c.density);
  }
}

INSTANTIATE_TEST_SUITE_P(Lines, StoredRowParse, testing::ValuesIn(kParseCases),
                         [](const testing::TestParamInfo<ParseCase>& param) { return std::string(param.param.label); });

TEST(StoredRow, Layout1NumbersReadAsWritten) {
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(kLayout1Steel, row));
  const std::pair<StoredField, double> expected[] = {{StoredField::Density, 7800},
                                                     {StoredField::ElasticModulus, 2.1e11},
                                                     {StoredField::PoissonRatio, 0.28},
                                                     {StoredField::YieldStrength, 2.20594e8},
                                                     {StoredField::TensileStrength, 3.99826e8},
                                                     {StoredField::CompressiveStrength, 0}};
  for (const auto& [field, value] : expected) {
    EXPECT_TRUE(row[field].valid);
    EXPECT_EQ(row[field].value, value);
  }
  EXPECT_EQ(row.name.end, 40u);
  // A field a later layout added is no part of this row.
  for (std::size_t index = 0; index < kStoredNumberFields; ++index) {
    const auto field = static_cast<StoredField>(static_cast<std::size_t>(StoredField::Density) + index);
    const bool inLayout1 =
        std::ranges::any_of(kRowLayout1, [&](const StoredFieldDef& def) { return def.field == field; });
    EXPECT_EQ(row[field].present, inLayout1) << index;
  }
}

TEST(StoredRow, OverflowingNumberReadsAsInfinite) {
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(kParseCases[4].line, row));
  EXPECT_TRUE(std::isinf(row[StoredField::Density].value));
}

TEST(StoredRow, WithStoredNumberChangesOnlyThatField) {
  struct Case {
    std::string before;
    double value;
    std::string after;
  };
  const Case cases[] = {
      {"Plain Carbon Steel                      |VonMises    |7.8e+006    |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|0           |",
       7800, kLayout1Steel},
      // A hand-widened field goes back to its layout's width; spaces after the row stay.
      {"Trailing spaces                         |CoulombMohr |7150000.000000  |6.6e+010    |0.26        |0          "
       " |1.5e+008    |5.7e+008    |  ",
       7150,
       "Trailing spaces                         |CoulombMohr |7150        |6.6e+010    |0.26        |0          "
       " |1.5e+008    |5.7e+008    |  "},
  };
  for (const Case& c : cases) {
    StoredRow row;
    ASSERT_TRUE(ParseStoredRow(c.before, row)) << c.before;
    EXPECT_EQ(WithStoredNumber(c.before, row, StoredField::Density, c.value), c.after);
  }
}

TEST(StoredRow, RecordTakesEachNumberFromItsField) {
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(kLayout1Steel, row));
  KV_MaterialProperties record;
  StoredRowRecord(row, record);
  EXPECT_EQ(std::string(record.name), "Plain Carbon Steel");
  EXPECT_EQ(record.failureCriterion, VonMises);
  EXPECT_EQ(record.density, 7800);
  EXPECT_EQ(record.elasticModulus, 2.1e11);
  EXPECT_EQ(record.poissonRatio, 0.28);
  EXPECT_EQ(record.yieldStrength, 2.20594e8);
  EXPECT_EQ(record.tensileStrength, 3.99826e8);
  EXPECT_EQ(record.compressiveStrength, 0);

  // A value of a column that came after layout 1 is unknown in its rows, not 0.
  for (const RowColumn& column : kRowColumns) {
    if (column.kind != ColumnKind::Number) continue;
    if (std::ranges::none_of(kRowLayout1, [&](const StoredFieldDef& def) { return def.field == column.stored; })) {
      EXPECT_TRUE(std::isnan(record.*column.recordField)) << column.reportName;
    }
  }

  // A field that holds no number is unknown, not 0.
  ASSERT_TRUE(ParseStoredRow(kParseCases[3].line, row));
  StoredRowRecord(row, record);
  EXPECT_TRUE(std::isnan(record.density));
  EXPECT_EQ(record.elasticModulus, 2e11);
}

struct AgreeCase {
  const char* label;
  std::string newRow;
  std::string keptRow;
  bool agree;
};

const AgreeCase kAgreeCases[] = {
    {"SameBytes", kLayout1Steel, kLayout1Steel, true},
    // Identical lines repeat each other whatever they hold.
    {"SameGarbage", "Note | VonMises | 7858000 | see above |", "Note | VonMises | 7858000 | see above |", true},
    {"OneValueDiffers", kLayout1Steel,
     "Plain Carbon Steel                      |VonMises    |7850        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |",
     false},
    {"CriterionDiffers", kLayout1Steel,
     "Plain Carbon Steel                      |MaxShear    |7800        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |",
     false},
    // The same number written another way is another row, as the check has always said.
    {"SameValueOtherText", kLayout1Steel,
     "Plain Carbon Steel                      |VonMises    |7.8e+003    |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |",
     false},
    {"PaddingDiffers", kLayout1Steel,
     "Plain Carbon Steel                      |VonMises    |7800  |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |",
     false},
    {"SpacesAfterTheRow", kLayout1Steel, std::string(kLayout1Steel) + "  ", false},
    {"CutRow", kLayout1Steel,
     "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|",
     false},
    {"GarbageAgainstRow", "Plain Carbon Steel                      garbage", kLayout1Steel, false},
    {"RowAgainstGarbage", kLayout1Steel, "Plain Carbon Steel                      garbage", false},
    {"OtherGarbage", "Note | VonMises | 7858000 | see above |", "Note | VonMises | 7858000 | see below |", false},
};

class StoredRowAgree : public testing::TestWithParam<AgreeCase> {};

TEST_P(StoredRowAgree, OnlyTheSameValuesAgree) {
  const AgreeCase& c = GetParam();
  EXPECT_EQ(StoredRowsAgree(c.newRow, c.keptRow), c.agree);
}

INSTANTIATE_TEST_SUITE_P(Rows, StoredRowAgree, testing::ValuesIn(kAgreeCases),
                         [](const testing::TestParamInfo<AgreeCase>& param) { return std::string(param.param.label); });

// Two layouts of a library that grew a column: the older without CompressiveStrength, the newer
// with it (layout 1 already holds every field there is, so the pair is one field short of it).
// Only these tests know them.
constexpr StoredFieldDef kOlder[] = {
    {StoredField::Name, 40},
    {StoredField::Criterion, 12},
    {StoredField::Density, 12},
    {StoredField::ElasticModulus, 12},
    {StoredField::PoissonRatio, 12},
    {StoredField::YieldStrength, 12},
    {StoredField::TensileStrength, 12},
};
constexpr StoredFieldDef kNewer[] = {
    {StoredField::Name, 40},
    {StoredField::Criterion, 12},
    {StoredField::Density, 12},
    {StoredField::ElasticModulus, 12},
    {StoredField::PoissonRatio, 12},
    {StoredField::YieldStrength, 12},
    {StoredField::TensileStrength, 12},
    {StoredField::CompressiveStrength, 12},
};
constexpr RowLayout kGrownLayouts[] = {{1, kOlder}, {2, kNewer}};

constexpr char kOlderSteel[] =
    "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
    "2.20594e+008|3.99826e+008|";
// The older row's values with the newer field left empty.
constexpr char kNewerSteelEmpty[] =
    "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
    "2.20594e+008|3.99826e+008|            |";

TEST(StoredRowAgreeAcrossLayouts, GrownTableReadsEachRowInItsLayout) {
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(kOlderSteel, kGrownLayouts, row));
  EXPECT_EQ(row.layout, 1);
  EXPECT_FALSE(row[StoredField::CompressiveStrength].present);
  ASSERT_TRUE(ParseStoredRow(kNewerSteelEmpty, kGrownLayouts, row));
  EXPECT_EQ(row.layout, 2);
  EXPECT_TRUE(row[StoredField::CompressiveStrength].present);
}

// An older row whose name holds a bar and a criterion's name has as many bars as a newer row, so
// the newer layout fits it too; only the older one reads numbers where the numbers are. The
// density repair and the clash check must see the row as written.
TEST(StoredRowAgreeAcrossLayouts, OlderRowWithABarInItsNameKeepsItsLayout) {
  constexpr char kBarInName[] =
      "Steel|VonMises                          |VonMises    |7.8e+006    |2.1e+011    |0.28        |"
      "2.20594e+008|3.99826e+008|";
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(kBarInName, kGrownLayouts, row));
  EXPECT_EQ(row.layout, 1);
  EXPECT_EQ(row.name.text, "Steel|VonMises");
  EXPECT_TRUE(row[StoredField::Density].valid);
  EXPECT_EQ(row[StoredField::Density].value, 7.8e6);
  // A newer row whose name holds the same still reads as the newer layout.
  constexpr char kNewerBarInName[] =
      "Steel|VonMises                          |VonMises    |7800        |2.1e+011    |0.28        |"
      "2.20594e+008|3.99826e+008|0           |";
  ASSERT_TRUE(ParseStoredRow(kNewerBarInName, kGrownLayouts, row));
  EXPECT_EQ(row.layout, 2);
  EXPECT_EQ(row.name.text, "Steel|VonMises");
  // A row whose field holds no number in every reading is still a row, in the newest layout.
  constexpr char kNoNumber[] =
      "Plain Carbon Steel                      |VonMises    |n/a         |2.1e+011    |0.28        |"
      "2.20594e+008|3.99826e+008|0           |";
  ASSERT_TRUE(ParseStoredRow(kNoNumber, kGrownLayouts, row));
  EXPECT_EQ(row.layout, 2);
  EXPECT_FALSE(row[StoredField::Density].valid);
  // The repair's change goes into the field the row was written with.
  ASSERT_TRUE(ParseStoredRow(kBarInName, kGrownLayouts, row));
  EXPECT_EQ(WithStoredNumber(kBarInName, row, StoredField::Density, 7800),
            "Steel|VonMises                          |VonMises    |7800        |2.1e+011    |0.28        |"
            "2.20594e+008|3.99826e+008|");
}

TEST(StoredRowAgreeAcrossLayouts, SharedFieldsEqualAndTheOthersWithoutValue) {
  const struct {
    const char* label;
    std::string row;
    std::string other;
    bool agree;
  } cases[] = {
      {"SameValuesNewFieldEmpty", kNewerSteelEmpty, kOlderSteel, true},
      // Padding is no value: another width in the newer row reads the same.
      {"SameValuesOtherPadding",
       "Plain Carbon Steel                      |VonMises |7800 |2.1e+011 |0.28 |2.20594e+008 |3.99826e+008 | |",
       kOlderSteel, true},
      // The writer's 0 is a value its source did not give, which the older row did not give either.
      {"NewFieldZero",
       "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|0           |",
       kOlderSteel, true},
      {"NewFieldZeroWrittenOtherwise",
       "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|0.0e+000    |",
       kOlderSteel, true},
      {"NewFieldHoldsAValue",
       "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|5.72165e+008|",
       kOlderSteel, false},
      {"NewFieldHoldsNoNumber",
       "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|n/a         |",
       kOlderSteel, false},
      {"SharedFieldDiffers",
       "Plain Carbon Steel                      |VonMises    |7850        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|            |",
       kOlderSteel, false},
      {"CriterionDiffers",
       "Plain Carbon Steel                      |Rankine     |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|            |",
       kOlderSteel, false},
      {"NameGoesOnPastTheKey",
       "Plain Carbon Steel                      x|VonMises    |7800        |2.1e+011    |0.28        |"
       "2.20594e+008|3.99826e+008|            |",
       kOlderSteel, false},
      // Within one layout only the bytes count, padding included.
      {"SameLayoutOtherPadding",
       "Plain Carbon Steel                      |VonMises |7800 |2.1e+011 |0.28 |2.20594e+008 |3.99826e+008 | |",
       kNewerSteelEmpty, false},
      {"GarbageAgainstARow", "Plain Carbon Steel                      |VonMises|", kOlderSteel, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Either may be the kept one: an older library row, or a newer row kept before an older file's.
    EXPECT_EQ(StoredRowsAgree(c.row, c.other, kGrownLayouts), c.agree);
    EXPECT_EQ(StoredRowsAgree(c.other, c.row, kGrownLayouts), c.agree);
  }
}

}  // namespace
