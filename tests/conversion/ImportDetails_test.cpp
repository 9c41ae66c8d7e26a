// The details view: rows in file order, sorted by a column, filtered to an outcome, and saved as the
// report's CSV file.
#include "conversion/ImportDetails.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "FaultyEnv.h"
#include "ReportCsv.h"
#include "TestFiles.h"
#include "model/KV_MaterialProperties.h"

namespace {

struct Element {
  const char* name;
  ImportOutcome outcome;
  double density;
  int criterion;
};

// File order; "Ährenstahl" is UTF-8 and sorts after every ASCII name; two densities tie.
const Element kElements[] = {
    {"Brass", ImportOutcome::Added, 8500, VonMises},
    {"Oak, dry", ImportOutcome::LeftOut, 0, Unspecified},
    {"Ährenstahl", ImportOutcome::Added, 7850, VonMises},
    {"Aluminium", ImportOutcome::Duplicate, 2700, CoulombMohr},
    {"Copper", ImportOutcome::Added, 8500, Unspecified},
    {"Nylon \"6/10\"", ImportOutcome::LeftOut, std::numeric_limits<double>::quiet_NaN(), Unspecified},
};

const ReportColumn kName = ReportColumnNamed("name");
const ReportColumn kOutcome = ReportColumnNamed("outcome");
const ReportColumn kCriterion = ReportColumnNamed("failure criterion");
const ReportColumn kDensity = ReportColumnNamed("density");

class ImportDetailsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the import tells it, before the first material.
    details.OnDensityUnit("g/cm3");
    for (const Element& e : kElements) Add(e);
  }
  void Add(const Element& e) {
    KV_MaterialProperties record;
    record.name = e.name;
    record.density = e.density;
    record.failureCriterion = static_cast<FailureCriterion>(e.criterion);
    details.OnMaterial(record, e.outcome, e.outcome == ImportOutcome::LeftOut ? KV_MaterialProperties::kDensityBit : 0u,
                       nullptr);
  }
  std::vector<std::string> Shown() const {
    std::vector<std::string> names;
    for (std::size_t i : details.Shown()) names.push_back(details.Rows()[i].name);
    return names;
  }

  ImportDetails details;
};

TEST_F(ImportDetailsTest, SortsByAnyColumnKeepingFileOrderAmongEquals) {
  struct Case {
    ReportColumn column;
    bool ascending;
    std::vector<std::string> names;
  };
  const Case cases[] = {
      {kName, true, {"Aluminium", "Brass", "Copper", "Nylon \"6/10\"", "Oak, dry", "Ährenstahl"}},
      {kName, false, {"Ährenstahl", "Oak, dry", "Nylon \"6/10\"", "Copper", "Brass", "Aluminium"}},
      // By value, not by text ("8500" < "9e+003" as text); ties keep file order; not-a-number last.
      {kDensity, true, {"Oak, dry", "Aluminium", "Ährenstahl", "Brass", "Copper", "Nylon \"6/10\""}},
      {kDensity, false, {"Brass", "Copper", "Ährenstahl", "Aluminium", "Oak, dry", "Nylon \"6/10\""}},
      {kOutcome, true, {"Brass", "Ährenstahl", "Copper", "Aluminium", "Oak, dry", "Nylon \"6/10\""}},
      {kCriterion, true, {"Aluminium", "Oak, dry", "Copper", "Nylon \"6/10\"", "Brass", "Ährenstahl"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(ReportColumnTitle(c.column)) + (c.ascending ? " up" : " down"));
    details.SortBy(c.column, c.ascending);
    EXPECT_EQ(Shown(), c.names);
  }
  details.ClearSort();
  EXPECT_EQ(Shown()[0], "Brass");
  EXPECT_EQ(Shown()[5], "Nylon \"6/10\"");
}

TEST_F(ImportDetailsTest, FiltersToOneOutcomeAndKeepsTheSort) {
  details.FilterTo(ImportOutcome::LeftOut);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Oak, dry", "Nylon \"6/10\""}));
  details.SortBy(kName, false);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Oak, dry", "Nylon \"6/10\""}));
  details.FilterTo(ImportOutcome::Added);
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Ährenstahl", "Copper", "Brass"}));
  details.FilterTo(std::nullopt);
  EXPECT_EQ(Shown().size(), 6u);
  EXPECT_EQ(details.Count(ImportOutcome::Added), 3u);
  EXPECT_EQ(details.Count(ImportOutcome::Duplicate), 1u);
}

TEST_F(ImportDetailsTest, ARowArrivingAfterASortGoesBackToFileOrder) {
  details.FilterTo(ImportOutcome::Added);
  details.SortBy(kName, true);
  Add({"Zinc", ImportOutcome::Added, 7100, Unspecified});
  EXPECT_EQ(Shown(), (std::vector<std::string>{"Brass", "Ährenstahl", "Copper", "Zinc"}));
  EXPECT_FALSE(details.SortColumn());
}

TEST_F(ImportDetailsTest, CsvIsTheReportsWhateverTheViewShows) {
  details.SortBy(kDensity, false);
  details.FilterTo(ImportOutcome::Duplicate);
  const std::string csv = details.Csv();
  std::string header;
  AppendCsvHeader(header, false);
  EXPECT_EQ(csv.rfind(header, 0), 0u) << csv;
  // Every row in file order, whatever the view shows.
  const std::size_t brass = csv.find("\r\nBrass,added,,VonMises,8500,");
  const std::size_t oak = csv.find("\r\n\"Oak, dry\",left out,density,Unspecified,0,");
  EXPECT_NE(brass, std::string::npos) << csv;
  EXPECT_NE(oak, std::string::npos) << csv;
  EXPECT_LT(brass, oak) << csv;
  // Each row's density unit, then (after its warnings) the kept row's columns, empty without a clash.
  const testcsv::ReportCsv report(csv);
  ASSERT_EQ(report.RowCount(), std::size(kElements));
  const std::size_t warnings = report.Column("warnings");
  ASSERT_LT(warnings + 1, report.Header().size()) << "the kept row's columns follow the warnings";
  for (std::size_t row = 0; row < report.RowCount(); ++row) {
    EXPECT_EQ(report.At(row, "density unit"), "g/cm3") << row;
    for (std::size_t column = warnings + 1; column < report.Header().size(); ++column) {
      EXPECT_EQ(report.Row(row)[column], "") << report.Header()[column] << " of row " << row;
    }
  }
  EXPECT_NE(csv.find("\r\n\"Nylon \"\"6/10\"\"\",left out,density,"), std::string::npos) << csv;
}

TEST_F(ImportDetailsTest, SaveCsvCreatesOrReplacesAndFailsWithoutHarm) {
  testfiles::Sandbox box;
  const std::string path = box.root() + "/details.csv";
  ASSERT_TRUE(details.SaveCsv(path));
  EXPECT_EQ(testfiles::ReadFile(path), details.Csv());
  testfiles::WriteFile(path, "an older report that was much longer than this one, and more");
  ASSERT_TRUE(details.SaveCsv(path));
  EXPECT_EQ(testfiles::ReadFile(path), details.Csv());

  testfiles::WriteFile(path, "kept");
  testenv::FaultyEnv failing;
  failing.failReplaceCommit = 1;
  EXPECT_FALSE(details.SaveCsv(path, failing));
  EXPECT_EQ(testfiles::ReadFile(path), "kept");
  EXPECT_FALSE(details.SaveCsv(box.root() + "/no-such-folder/details.csv"));
}

}  // namespace
