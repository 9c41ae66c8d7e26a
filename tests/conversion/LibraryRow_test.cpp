// The library row: field widths, number text, widened fields, and the stream it is written to.
#include "conversion/LibraryRow.h"

#include <gtest/gtest.h>

#include <iterator>
#include <locale>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "conversion/RowColumns.h"
#include "conversion/StoredRow.h"
#include "model/KV_MaterialProperties.h"

namespace {

struct RowCase {
  const char* label;
  std::string name;
  int criterion;
  std::vector<double> values;  // the number columns', in row order
  std::string expected;        // without the line end
};

void Fill(KV_MaterialProperties& record, const RowCase& c) {
  record.name = c.name;
  record.failureCriterion = c.criterion;
  std::size_t value = 0;
  for (const RowColumn& column : kRowColumns) {
    if (column.kind != ColumnKind::Number) continue;
    if (value == c.values.size()) throw std::invalid_argument(std::string(c.label) + ": fewer values than columns");
    record.*column.recordField = c.values[value++];
  }
  if (value != c.values.size()) throw std::invalid_argument(std::string(c.label) + ": more values than columns");
}

const std::string kName40 = "Forty characters exactly, no more or les";  // 40
const std::string kName45 = "Forty-five characters, which widen the row...";

// The exact bytes of the stored format, which libraries in use and the Veltrana product rely on: a
// change to the column table must be deliberate, and then shows here.
// clang-format off
const RowCase kRows[] = {
    {"PlainCarbonSteel", "Plain Carbon Steel", VonMises, {7800, 210000000000, 0.28, 220594000, 399826000, 0},
     "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
     "2.20594e+008|3.99826e+008|0           |"},
    {"GrayCastIron", "Gray Cast Iron", CoulombMohr, {7200, 66200000000, 0.27, 0, 151658000, 572165000},
     "Gray Cast Iron                          |CoulombMohr |7200        |6.62e+010   |0.27        |"
     "0           |1.51658e+008|5.72165e+008|"},
    {"NameOf40", kName40, Unspecified, {1, 2, 0.5, 0, 0, 0},
     kName40 + "|Unspecified |1           |2           |0.5         |0           |0           |0           |"},
    {"NameOf45IsWrittenWhole", kName45, Rankine, {1, 2, 0.5, 0, 0, 0},
     kName45 + "|Rankine     |1           |2           |0.5         |0           |0           |0           |"},
    {"NegativeNumberWidensField", "Negative", MaxShear, {1, -620422000, 1e-7, 0, 0, 0},
     "Negative                                |MaxShear    |1           |-6.20422e+008|1e-007      |"
     "0           |0           |0           |"},
    {"BarInNameIsNotEscaped", "A|B", VonMises, {0, 0, 0, 0, 0, 0},
     "A|B                                     |VonMises    |0           |0           |0           |"
     "0           |0           |0           |"},
};
// clang-format on

void PrintTo(const RowCase& c, std::ostream* os) { *os << c.label; }

class LibraryRowTest : public ::testing::TestWithParam<RowCase> {};

TEST_P(LibraryRowTest, AppendsTheRowWithCrLf) {
  KV_MaterialProperties record;
  Fill(record, GetParam());
  std::string text = "kept";
  AppendLibraryRow(text, record);
  EXPECT_EQ(text, "kept" + GetParam().expected + "\r\n");
}

TEST_P(LibraryRowTest, StreamGetsTheSameBytes) {
  KV_MaterialProperties record;
  Fill(record, GetParam());
  std::ostringstream out;
  WriteLibraryRow(out, record);
  EXPECT_EQ(out.str(), GetParam().expected + "\r\n");
}

// What the writer writes today the stored-row parser reads back as its newest layout, each value
// from its own field: the writer and the layouts cannot drift apart unseen.
TEST_P(LibraryRowTest, ReadsBackAsTheNewestLayout) {
  const RowCase& c = GetParam();
  StoredRow row;
  ASSERT_TRUE(ParseStoredRow(c.expected, row));
  EXPECT_EQ(row.layout, kRowLayouts[std::size(kRowLayouts) - 1].version);
  EXPECT_EQ(row.name.text, c.name);
  EXPECT_EQ(row.failureCriterion, c.criterion);
  std::size_t value = 0;
  for (const RowColumn& column : kRowColumns) {
    if (column.kind != ColumnKind::Number) continue;
    const StoredRow::Number& number = row[column.stored];
    ASSERT_TRUE(number.valid) << column.reportName;
    EXPECT_EQ(number.value, c.values[value++]) << column.reportName;
  }
}

INSTANTIATE_TEST_SUITE_P(Rows, LibraryRowTest, ::testing::ValuesIn(kRows),
                         [](const auto& param) { return std::string(param.param.label); });

// The row size that the import's estimates use is that of a row whose texts fit; a longer name
// widens the row by its excess, and the key is the name padded to the name column's width.
TEST(LibraryRow, RowSizeAndKeyFollowTheColumnTable) {
  KV_MaterialProperties record;
  Fill(record, kRows[0]);
  std::string row;
  AppendLibraryRow(row, record);
  EXPECT_EQ(row.size(), kRowBytes);
  EXPECT_EQ(row.substr(0, kMaterialNameWidth),
            "Plain Carbon Steel" + std::string(kMaterialNameWidth - std::string("Plain Carbon Steel").size(), ' '));

  Fill(record, kRows[3]);
  row.clear();
  AppendLibraryRow(row, record);
  EXPECT_EQ(row.size(), kRowBytes + kName45.size() - kMaterialNameWidth);
}

// A decimal comma in the stream's locale must not reach the file; the width the caller set stays
// for the caller's next field, and the stream is left-justified afterwards.
struct CommaDecimal : std::numpunct<char> {
  char do_decimal_point() const override { return ','; }
  char do_thousands_sep() const override { return '.'; }
  std::string do_grouping() const override { return "\3"; }
};

TEST(LibraryRow, StreamLocaleWidthAndJustification) {
  KV_MaterialProperties record;
  Fill(record, kRows[0]);
  std::ostringstream out;
  out.imbue(std::locale(out.getloc(), new CommaDecimal));
  out.setf(std::ios::right, std::ios::adjustfield);
  out.width(7);
  WriteLibraryRow(out, record);
  EXPECT_EQ(out.str(), kRows[0].expected + "\r\n");
  EXPECT_EQ(out.width(), 7);
  EXPECT_EQ(out.flags() & std::ios::adjustfield, std::ios::left);
}

// The numbers follow the stream's precision and float field, whatever its locale; a field that
// grows past 12 characters widens the row.
TEST(LibraryRow, NumbersFollowTheStreamPrecisionAndFloatField) {
  KV_MaterialProperties record;
  Fill(record, kRows[0]);
  const struct {
    std::ios_base::fmtflags floatfield;
    std::streamsize precision;
    std::string numbers;
  } cases[] = {
      {std::ios_base::fmtflags{}, 6, "7800        |2.1e+011    |0.28        |2.20594e+008|3.99826e+008|0           |"},
      {std::ios_base::scientific, 3, "7.800e+003  |2.100e+011  |2.800e-001  |2.206e+008  |3.998e+008  |0.000e+000  |"},
      {std::ios_base::fixed, 1, "7800.0      |210000000000.0|0.3         |220594000.0 |399826000.0 |0.0         |"},
      {std::ios_base::fmtflags{}, 3, "7.8e+003    |2.1e+011    |0.28        |2.21e+008   |4e+008      |0           |"},
  };
  for (const auto& c : cases) {
    std::ostringstream out;
    out.imbue(std::locale(out.getloc(), new CommaDecimal));
    out.setf(c.floatfield, std::ios_base::floatfield);
    out.precision(c.precision);
    WriteLibraryRow(out, record);
    EXPECT_EQ(out.str(), kRows[0].expected.substr(0, 54) + c.numbers + "\r\n") << c.precision;
    EXPECT_EQ(out.precision(), c.precision);
  }
}

}  // namespace
