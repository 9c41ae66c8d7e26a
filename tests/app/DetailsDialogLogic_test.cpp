// The details dialog's decisions through a fake view: what it shows, how a click on a column and a
// filter choice change the rows, and "Save as CSV...".
#include "app/DetailsDialogLogic.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "FaultyEnv.h"
#include "TestFiles.h"
#include "app/WindowTexts.h"
#include "conversion/ImportDetails.h"
#include "conversion/ImportOutcome.h"
#include "conversion/StatusLog.h"
#include "model/KV_MaterialProperties.h"
#include "platform/Path.h"

namespace {

class FakeDetailsView : public DetailsDialogView {
 public:
  void SetTitle(const std::string& text) override { title = text; }
  void SetColumns(const std::vector<std::string>& titles) override { columns = titles; }
  void ShowRows(std::size_t count) override { rows = count; }
  void SetSortMark(int column, bool up) override {
    sortColumn = column;
    ascending = up;
  }
  void SetFilterChoices(const std::vector<std::string>& list, int chosen) override {
    choices = list;
    selected = chosen;
  }
  void SetSummary(const std::string& text) override { summary = text; }
  ON_wString ChooseCsvFile(const ON_wString& startFolder, const ON_wString& name) override {
    folder = ON_String(startFolder).str();
    suggested = ON_String(name).str();
    return platform::WidePath(chosenFile.c_str());
  }
  void ShowMessage(const std::string& text) override { messages.push_back(text); }

  std::string title, summary, folder, suggested, chosenFile;
  std::vector<std::string> columns, choices, messages;
  std::size_t rows = 0;
  int sortColumn = -2, selected = -1;
  bool ascending = false;
};

class DetailsDialogLogicTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // As the import tells it, before the first material.
    details.OnDensityUnit("g/cm3");
    Add("Steel", ImportOutcome::Added, 7800);
    Add("Oak, dry", ImportOutcome::LeftOut, 0);
    Add("Brass", ImportOutcome::Added, 8500);
    Add("Steel", ImportOutcome::Duplicate, 7850);
    logic.OnInitDialog();
  }
  void Add(const char* name, ImportOutcome outcome, double density, double modulus = 2e11,
           const KV_MaterialProperties* kept = nullptr) {
    KV_MaterialProperties record;
    record.name = name;
    record.density = density;
    record.elasticModulus = modulus;
    record.poissonRatio = 0.3;
    details.OnMaterial(record, outcome, outcome == ImportOutcome::LeftOut ? KV_MaterialProperties::kDensityBit : 0u,
                       kept);
  }
  // The first column of every row shown, as the view would fetch it.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (std::size_t r = 0; r < view.rows; ++r) names.push_back(logic.CellText(r, 0) + "/" + logic.CellText(r, 1));
    return names;
  }

  ImportDetails details;
  FakeDetailsView view;
  DetailsDialogLogic logic{view, details, false};
};

TEST_F(DetailsDialogLogicTest, OpensWithTheReportsColumnsInFileOrder) {
  EXPECT_EQ(view.title, "Details of the last conversion");
  // The report's columns: the name, the report's own two, the row's columns, the density unit last.
  ASSERT_EQ(view.columns.size(), static_cast<std::size_t>(DetailsDialogLogic::ColumnCount()));
  EXPECT_EQ(std::vector<std::string>(view.columns.begin(), view.columns.begin() + 5),
            (std::vector<std::string>{"name", "outcome", "missing", "failure criterion", "density"}));
  // Then, added later and so after it: the warnings and the kept row's values.
  const auto unit = std::find(view.columns.begin(), view.columns.end(), "density unit");
  ASSERT_NE(unit, view.columns.end());
  EXPECT_EQ(std::vector<std::string>(unit + 1, unit + 4),
            (std::vector<std::string>{"warnings", "kept failure criterion", "kept density"}));
  // The kept row's columns are the row's own after the name, in the same order.
  const auto criterion = std::find(view.columns.begin(), unit, "failure criterion");
  ASSERT_NE(criterion, unit);
  std::vector<std::string> kept;
  for (auto column = criterion; column != unit; ++column) kept.push_back("kept " + *column);
  EXPECT_EQ(std::vector<std::string>(unit + 2, view.columns.end()), kept);
  EXPECT_EQ(view.choices, (std::vector<std::string>{"all outcomes", "added", "left out", "duplicate", "clashes",
                                                    "replaced", "warnings"}));
  EXPECT_EQ(view.selected, 0);
  EXPECT_EQ(view.summary, "4 materials: 2 added, 1 left out, 1 duplicate");
  EXPECT_EQ(view.sortColumn, -1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Steel/added", "Oak, dry/left out", "Brass/added", "Steel/duplicate"}));
  EXPECT_EQ(logic.CellText(1, 2), "density");
  EXPECT_EQ(logic.CellText(3, 4), "7850");
  EXPECT_EQ(logic.CellText(4, 0), "") << "past the last row";
  EXPECT_EQ(logic.CellText(0, static_cast<int>(unit - view.columns.begin())), "g/cm3");
  EXPECT_EQ(logic.CellText(0, static_cast<int>(view.columns.size()) - 1), "") << "no kept row";
  EXPECT_EQ(logic.CellText(0, static_cast<int>(view.columns.size())), "") << "past the last column";
}

TEST_F(DetailsDialogLogicTest, AClickSortsASecondReversesAnotherColumnStartsAscending) {
  struct Step {
    int column;
    int markColumn;
    bool ascending;
    std::vector<std::string> names;
  };
  const Step steps[] = {
      {4, 4, true, {"Oak, dry/left out", "Steel/added", "Steel/duplicate", "Brass/added"}},
      {4, 4, false, {"Brass/added", "Steel/duplicate", "Steel/added", "Oak, dry/left out"}},
      {0, 0, true, {"Brass/added", "Oak, dry/left out", "Steel/added", "Steel/duplicate"}},
      {99, 0, true, {"Brass/added", "Oak, dry/left out", "Steel/added", "Steel/duplicate"}},  // no such column
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.column);
    logic.OnColumnClicked(step.column);
    EXPECT_EQ(view.sortColumn, step.markColumn);
    EXPECT_EQ(view.ascending, step.ascending);
    EXPECT_EQ(Names(), step.names);
  }
}

TEST_F(DetailsDialogLogicTest, FilterShowsOneOutcomeAndKeepsTheSort) {
  logic.OnColumnClicked(4);
  logic.OnColumnClicked(4);
  logic.OnFilterChosen(1);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Brass/added", "Steel/added"}));
  logic.OnFilterChosen(3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Steel/duplicate"}));
  logic.OnFilterChosen(7);  // no such choice: unchanged
  EXPECT_EQ(Names(), (std::vector<std::string>{"Steel/duplicate"}));
  logic.OnFilterChosen(0);
  EXPECT_EQ(view.rows, 4u);
  EXPECT_EQ(view.summary, "4 materials: 2 added, 1 left out, 1 duplicate") << "the summary counts every row";
}

// A clash shows the kept row's values beside its own; a row with implausible values names them; each
// has its filter, and the summary counts them once there are any.
TEST_F(DetailsDialogLogicTest, ClashesAndWarningsHaveTheirColumnsAndFilters) {
  KV_MaterialProperties kept;
  kept.name = "Brass";
  kept.failureCriterion = VonMises;
  kept.density = 8400;
  kept.elasticModulus = 1e11;
  kept.poissonRatio = 0.34;
  Add("Brass", ImportOutcome::Clash, 8500, 2e11, &kept);
  Add("Aluminium MPa", ImportOutcome::Added, 2700, 69000);
  logic.OnInitDialog();
  EXPECT_EQ(view.summary, "6 materials: 3 added, 1 left out, 1 duplicate, 1 clash, 1 with warnings");

  const auto column = [&](const char* title) {
    return static_cast<int>(std::find(view.columns.begin(), view.columns.end(), title) - view.columns.begin());
  };
  logic.OnFilterChosen(4);
  ASSERT_EQ(Names(), std::vector<std::string>{"Brass/clash"});
  EXPECT_EQ(logic.CellText(0, column("density")), "8500");
  EXPECT_EQ(logic.CellText(0, column("kept density")), "8400");
  EXPECT_EQ(logic.CellText(0, column("kept elastic modulus")), "1e+011");
  EXPECT_EQ(logic.CellText(0, column("kept failure criterion")), "VonMises");
  EXPECT_TRUE(DetailsDialogLogic::IsNumberColumn(column("kept density")));

  logic.OnFilterChosen(6);
  ASSERT_EQ(Names(), std::vector<std::string>{"Aluminium MPa/added"});
  EXPECT_EQ(logic.CellText(0, column("warnings")), "elastic modulus 69000 Pa: stored in MPa?");
  logic.OnFilterChosen(3);
  EXPECT_EQ(Names(), (std::vector<std::string>{"Steel/duplicate"})) << "an outcome again, warnings or not";
}

TEST_F(DetailsDialogLogicTest, SaveAsCsvWritesTheReportOrSaysWhyNot) {
  testfiles::Sandbox box;
  logic.OnFilterChosen(2);
  view.chosenFile = box.root() + "/Übersicht.csv";
  logic.OnSaveAsCsv();
  EXPECT_EQ(view.suggested, "report.csv");
  EXPECT_EQ(testfiles::ReadFile(view.chosenFile), details.Csv()) << "every row, whatever the filter";
  EXPECT_TRUE(view.messages.empty());

  view.chosenFile = box.root() + "/no-such-folder/report.csv";
  logic.OnSaveAsCsv();
  ASSERT_EQ(view.messages.size(), 1u);
  EXPECT_NE(view.messages[0].find("Couldn't write the file "), std::string::npos);

  view.chosenFile.clear();  // cancelled
  logic.OnSaveAsCsv();
  EXPECT_EQ(view.messages.size(), 1u);

  // Not over the library, however the dialog's overwrite question was answered, nor over what the
  // conversions keep beside it.
  box.CreateLibrary("h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n");
  const struct {
    std::string path;
    const char* said;
  } refused[] = {
      {box.library(), ": it is the materials library. Nothing was saved."},
      {box.libraryFolder() + "/.materials.txt.veltrana-undo-before",
       ": it is a file the conversions keep beside the materials library. Nothing was saved."},
      {box.root() + "/converted.sldmat", ": it is the material file converted. Nothing was saved."},
      {box.root() + "/Other.SLDMAT", ": it is a material file. Nothing was saved."},
      {"temp-3.txt", ": it is a scratch file of the conversion. Nothing was saved."},
  };
  testfiles::WriteFile(box.root() + "/converted.sldmat", "<materials/>");
  details.SetSource(box.root() + "/converted.sldmat");
  for (const auto& r : refused) {
    SCOPED_TRACE(r.path);
    testfiles::WriteFile(box.libraryFolder() + "/.materials.txt.veltrana-undo-before", "kept");
    view.messages.clear();
    view.chosenFile = r.path;
    logic.OnSaveAsCsv();
    ASSERT_EQ(view.messages.size(), 1u);
    EXPECT_EQ(view.messages[0], "Couldn't write the file " + r.path + r.said);
  }
  EXPECT_EQ(testfiles::ReadFile(box.library()), "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n");
  EXPECT_EQ(testfiles::ReadFile(box.libraryFolder() + "/.materials.txt.veltrana-undo-before"), "kept");
  EXPECT_EQ(testfiles::ReadFile(box.root() + "/converted.sldmat"), "<materials/>");
}

// A saved CSV is confirmed in the main window's log by its name, cut to fit, and the next save
// dialog opens in its folder.
TEST_F(DetailsDialogLogicTest, ASavedCsvIsConfirmedInTheLogAndItsFolderKept) {
  class Log final : public StatusLog {
   public:
    void SetText(const ON_wString& t) override { text = ON_String(t).str(); }
    void Append(const ON_wString& t) override { text += ON_String(t).str(); }
    std::string text = "Done.";
  } log;
  testfiles::Sandbox box;
  DetailsDialogLogic withLog(view, details, false, &log);
  const std::string longName = std::string(70, 'x') + ".csv";
  const struct {
    std::string name;
    std::string line;
  } cases[] = {{"Übersicht.csv", "\r\nSaved as CSV: Übersicht.csv"},
               {longName, "\r\nSaved as CSV: " + std::string(43, 'x') + "..."}};
  for (const auto& c : cases) {
    log.text = "Done.";
    view.chosenFile = box.root() + "/" + c.name;
    withLog.OnSaveAsCsv();
    EXPECT_EQ(log.text, "Done." + c.line);
    EXPECT_EQ(ON_String(window::LastCsvFolder()).str(), box.root());
  }
  withLog.OnSaveAsCsv();
  EXPECT_EQ(view.folder, box.root()) << "the next dialog opens where the last CSV went";

  log.text = "Done.";
  view.chosenFile = box.root() + "/no-such-folder/report.csv";
  withLog.OnSaveAsCsv();
  EXPECT_EQ(log.text, "Done.") << "nothing saved, nothing confirmed";
}

TEST_F(DetailsDialogLogicTest, ColumnSamplesHoldTheWidestTexts) {
  for (int c = 0; c < DetailsDialogLogic::ColumnCount(); ++c) {
    if (DetailsDialogLogic::IsNumberColumn(c)) {
      EXPECT_EQ(logic.ColumnSample(c), "-8.88888e+888");
    }
  }
  EXPECT_EQ(logic.ColumnSample(0), "Oak, dry");
  EXPECT_EQ(logic.ColumnSample(1), "duplicate");
  Add(std::string(60, 'n').c_str(), ImportOutcome::Added, 1);
  EXPECT_EQ(logic.ColumnSample(0), std::string(37, 'n') + "...");
}

TEST(DetailsDialogLogicPreview, SaysNothingWasChanged) {
  ImportDetails details;
  FakeDetailsView view;
  DetailsDialogLogic logic(view, details, true);
  logic.OnInitDialog();
  EXPECT_EQ(view.title, "Preview: what a conversion would do (nothing was changed)");
  EXPECT_EQ(view.summary, "0 materials: 0 added, 0 left out, 0 duplicate");
  EXPECT_EQ(view.rows, 0u);
}

}  // namespace
