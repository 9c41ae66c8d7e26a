// The window's density decisions, without a window: the lines after a conversion, and the repair
// entry's order (count, ask with the count, repair only on yes).
#include "app/DensityRepairChoice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../conversion/TestFiles.h"
#include "Golden.h"
#include "LibraryRows.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "platform/ON_String.h"

namespace {

std::string Narrow(const ON_wString& text) { return ON_String(text).str(); }

// Every line of ours must fit the log box.
void ExpectLinesFit(const std::string& text) {
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    EXPECT_LE(end - start, static_cast<std::size_t>(window::kLogLineWidth)) << text.substr(start, end - start);
    start = end + 2;
  }
}

TEST(DenseRowsLines, OnlyAfterDoneAndOnlyForDenseRowsEachLineFitting) {
  ConversionSummary summary;
  summary.denseRows = 0;
  EXPECT_EQ(Narrow(window::DenseRowsLines(summary, 100, window::MenuPlace::ContextMenu)), "");
  summary.denseRows = 123456;
  EXPECT_EQ(Narrow(window::DenseRowsLines(summary, 0, window::MenuPlace::ContextMenu)), "") << "a failed run";
  for (const auto place : {window::MenuPlace::ContextMenu, window::MenuPlace::SystemMenu}) {
    const std::string lines = Narrow(window::DenseRowsLines(summary, 100, place));
    ASSERT_EQ(lines.rfind("\r\nWarning: 123456 rows have a density above\r\n", 0), 0u) << lines;
    EXPECT_NE(lines.find("\"Repair densities...\""), std::string::npos);
    EXPECT_NE(lines.find(place == window::MenuPlace::ContextMenu ? "right-click menu" : "system menu"),
              std::string::npos);
    EXPECT_EQ(lines.find("veltrana-import"), std::string::npos) << "no command line for a window user";
    ExpectLinesFit(lines.substr(2));
  }
}

class RecordingLog : public StatusLog {
 public:
  void SetText(const ON_wString& text) override { content = Narrow(text); }
  void Append(const ON_wString& text) override { content += Narrow(text); }
  std::string content;
};

class RecordingProgress : public ProgressReporter {
 public:
  void SetPosition(int position) override { positions.push_back(position); }
  std::vector<int> positions;
};

class ScriptedPrompt : public window::RepairPrompt {
 public:
  explicit ScriptedPrompt(bool answer) : answer_(answer) {}
  bool Confirm(const ON_wString& question) override {
    questions.push_back(Narrow(question));
    return answer_;
  }
  std::vector<std::string> questions;

 private:
  bool answer_;
};

const std::string kHeader = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
const std::string kDense = testrows::RowLine({"Steel", "VonMises", "7.858e+006", "2e+011", "0.3"});
const std::string kRepaired = testrows::RowLine({"Steel", "VonMises", "7858", "2e+011", "0.3"});

TEST(OfferDensityRepair, AsksWithTheCountAndRepairsOnlyOnYes) {
  testfiles::Sandbox box;
  box.CreateLibrary(kHeader + kDense + kDense);
  RecordingLog log;
  RecordingProgress progress;
  log.content = "Ready.";

  ScriptedPrompt no(false);
  window::OfferDensityRepair(no, log, progress);
  ASSERT_EQ(no.questions.size(), 1u);
  EXPECT_EQ(no.questions[0].rfind("2 rows of the library have a density\nabove 30,000 kg/m3,", 0), 0u)
      << no.questions[0];
  EXPECT_EQ(log.content, "Ready.") << "no answer, no change";
  EXPECT_TRUE(progress.positions.empty());
  EXPECT_EQ(testfiles::ReadFile(box.library()), kHeader + kDense + kDense);

  ScriptedPrompt yes(true);
  window::OfferDensityRepair(yes, log, progress);
  EXPECT_EQ(yes.questions, no.questions);
  EXPECT_TRUE(testgolden::MatchesGolden(log.content, "repair-two-rows"));
  EXPECT_EQ(progress.positions.back(), 100);
  EXPECT_EQ(testfiles::ReadFile(box.library()), kHeader + kRepaired + kRepaired);

  // Nothing left to repair: said in the log, nothing asked.
  ScriptedPrompt unasked(true);
  window::OfferDensityRepair(unasked, log, progress);
  EXPECT_TRUE(unasked.questions.empty());
  EXPECT_EQ(log.content, "No row of the library has a density above 30,000 kg/m3:\r\nnothing to repair.");
  ExpectLinesFit(log.content);
}

TEST(OfferDensityRepair, WithoutALibraryTheLogSaysWhyAndNothingIsAsked) {
  testfiles::Sandbox box;
  RecordingLog log;
  RecordingProgress progress;
  ScriptedPrompt prompt(true);
  window::OfferDensityRepair(prompt, log, progress);
  EXPECT_TRUE(prompt.questions.empty());
  EXPECT_EQ(log.content,
            "\r\nERROR: There was an error reading your Veltrana material file. Please make \r\n"
            " sure that you have Veltrana properly installed.\r\n"
            "No Veltrana folder: start Veltrana once to make it.");
  EXPECT_EQ(progress.positions, std::vector<int>{0});
}

TEST(RepairQuestion, NamesHowManyRowsItWillChange) {
  EXPECT_EQ(Narrow(window::RepairQuestion(1)).rfind("1 row of the library has a density", 0), 0u);
  EXPECT_NE(Narrow(window::RepairQuestion(1)).find("Divide it by 1000?"), std::string::npos);
  EXPECT_NE(Narrow(window::RepairQuestion(7)).find("Divide them by 1000?"), std::string::npos);
  // Lines short enough that no message box breaks one itself (which parted "kg/" from "m3,").
  const std::string question = Narrow(window::RepairQuestion(2147483647));
  EXPECT_NE(question.find("30,000 kg/m3,"), std::string::npos);
  std::size_t start = 0;
  for (std::size_t end; (end = question.find('\n', start)) != std::string::npos || start < question.size();
       start = end + 1) {
    if (end == std::string::npos) end = question.size();
    EXPECT_LE(end - start, 45u) << question.substr(start, end - start);
  }
}

}  // namespace
