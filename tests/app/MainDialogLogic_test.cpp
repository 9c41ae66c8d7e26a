// The window's behaviour through a fake view that records what it was told: enabling, the file
// chooser, drops, the menu, the command line, and whole conversions (their log, bar, the line after
// "Done." and the wait for another conversion of the library) in a sandbox.
#include "app/MainDialogLogic.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "FaultyEnv.h"
#include "Golden.h"
#include "LibraryRows.h"
#include "TestFiles.h"
#include "app/ControlIds.h"
#include "conversion/ImportDetails.h"
#include "conversion/ImportOutcome.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "conversion/UndoState.h"
#include "platform/Env.h"
#include "platform/Path.h"

namespace {

std::u16string U16(const std::string& utf8) {
  ON_wString wide;
  wide = utf8.c_str();
  return wide.str();
}

std::string Utf8(const std::u16string& text) {
  const ON_String narrow = platform::NarrowPath(text.data(), text.size());
  return narrow.str();
}

class FakeLog final : public StatusLog {
 public:
  void SetText(const ON_wString& text) override { text_ = text.str(); }
  void Append(const ON_wString& text) override { text_ += text.str(); }
  std::string Text() const { return Utf8(text_); }

 private:
  std::u16string text_;
};

class FakeProgress final : public ProgressReporter {
 public:
  void SetPosition(int position) override { positions.push_back(position); }
  std::vector<int> positions;
};

// Shows nothing; keeps what it was told, and answers as a user would through the members set.
class FakeView final : public MainDialogView {
 public:
  MainDialogLogic* logic = nullptr;  // told of path box changes, as a window's change event would

  ON_wString PathBoxText() override { return pathBox; }
  void SetPathBoxText(const ON_wString& text) override {
    pathBox = text;
    if (logic) logic->OnPathChanged();
  }
  void EnableBeginConversion(bool enabled) override { beginEnabled = enabled; }
  void SetProgressRange(int low, int high) override {
    range = {low, high};
    rangeSetBeforePosition = progress.positions.empty();
  }
  StatusLog& Log() override { return log; }
  ProgressReporter& Progress() override { return progress; }
  ON_wString ChooseSourceFile() override {
    ++chooserShown;
    return chosen;
  }
  void ShowAboutBox() override { ++aboutShown; }
  bool Confirm(const ON_wString& question) override {
    questions.push_back(Utf8(question.str()));
    if (onConfirm) onConfirm();
    return answer;
  }
  void ProcessPendingEvents() override {
    ++pumps;
    if (onPump) onPump();
  }
  void EnableDetails(bool enabled) override { detailsEnabled = enabled; }
  void ShowDetails(ImportDetails& details, bool preview) override {
    shownDetails = &details;
    shownAsPreview = preview;
    ++detailsShown;
  }
  void ShowMessage(const ON_wString& text) override { messages.push_back(Utf8(text.str())); }

  ON_wString pathBox;
  bool answer = false;                 // what Confirm answers
  std::vector<std::string> questions;  // what it was asked (UTF-8)
  bool beginEnabled = true;
  std::pair<int, int> range{-1, -1};
  bool rangeSetBeforePosition = false;
  FakeLog log;
  FakeProgress progress;
  ON_wString chosen;
  int chooserShown = 0;
  int aboutShown = 0;
  int pumps = 0;
  std::function<void()> onPump;
  std::function<void()> onConfirm;  // what happens elsewhere while a question is open
  bool detailsEnabled = false;
  ImportDetails* shownDetails = nullptr;
  bool shownAsPreview = false;
  int detailsShown = 0;
  std::vector<std::string> messages;  // the message boxes shown (UTF-8)
};

class MainDialogLogicTest : public ::testing::Test {
 protected:
  MainDialogLogicTest() : logic_(view_) {
    view_.logic = &logic_;
    logic_.OnInitDialog();
  }

  // Types text into the path box as a whole.
  void Type(const std::string& text) { view_.SetPathBoxText(ON_wString(U16(text).c_str())); }

  FakeView view_;
  MainDialogLogic logic_;
};

TEST_F(MainDialogLogicTest, StartsReadyWithTheButtonDisabled) {
  EXPECT_EQ(view_.log.Text(), "Ready.");
  EXPECT_FALSE(view_.beginEnabled);
  EXPECT_TRUE(view_.progress.positions.empty());
  EXPECT_TRUE(logic_.CanClose());
}

TEST_F(MainDialogLogicTest, AnyTextInThePathBoxEnablesBeginConversion) {
  const struct {
    const char* text;
    bool enabled;
  } cases[] = {{"a", true}, {" ", true}, {"", false}, {"C:\\data\\St\xC3\xA4hle.sldmat", true}, {"", false}};
  for (const auto& c : cases) {
    Type(c.text);
    EXPECT_EQ(view_.beginEnabled, c.enabled) << "'" << c.text << "'";
  }
}

TEST_F(MainDialogLogicTest, ChosenFileGoesIntoThePathBoxAndACancelChangesNothing) {
  const struct {
    const char* before;
    const char* chosen;  // "" : cancelled
    const char* after;
  } cases[] = {
      {"",
       "/data/Stahl \xC3\xBC"
       "bersicht.sldmat",
       "/data/Stahl \xC3\xBC"
       "bersicht.sldmat"},
      {"typed.sldmat", "/data/other.sldmat", "/data/other.sldmat"},
      {"", "", ""},
      {"typed.sldmat", "", "typed.sldmat"},
  };
  for (const auto& c : cases) {
    Type(c.before);
    view_.chosen = ON_wString(U16(c.chosen).c_str());
    const int shown = view_.chooserShown;
    logic_.OnBrowse();
    EXPECT_EQ(view_.chooserShown, shown + 1);
    EXPECT_EQ(Utf8(view_.pathBox.str()), c.after) << c.chosen;
    EXPECT_EQ(view_.beginEnabled, *c.after != '\0') << c.chosen;
  }
}

TEST_F(MainDialogLogicTest, FileFiltersOfferSldmatFirstAndAllFilesLast) {
  const auto filters = MainDialogLogic::SourceFileFilters();
  ASSERT_EQ(filters.size(), 4u);
  EXPECT_EQ(std::u16string(filters[0].pattern), u"*.sldmat");
  EXPECT_EQ(std::u16string(filters[2].description), u" XML files (*.xml)");  // the space it always had
#ifdef _WIN32
  EXPECT_EQ(std::u16string(filters[3].pattern), u"*.*");
#else
  EXPECT_EQ(std::u16string(filters[3].pattern), u"*");  // "*.*" would hide names without a dot
#endif
}

TEST_F(MainDialogLogicTest, MenuHasTheRepairAndTheAboutEntryWhichShowsTheAboutBox) {
  const auto& entries = MainDialogLogic::MenuEntries();
  ASSERT_EQ(entries.size(), 5u);
  EXPECT_EQ(entries[0].command, IDM_UNDO);
  EXPECT_STREQ(entries[0].text, "&Undo last conversion...");
  EXPECT_EQ(entries[1].command, IDM_PREVIEW);
  EXPECT_STREQ(entries[1].text, "&Preview");
  EXPECT_EQ(entries[2].command, IDM_REPLACE);
  EXPECT_EQ(entries[2].stringId, IDS_REPLACE);
  EXPECT_STREQ(entries[2].text, "Convert, replacing c&lashing rows...");
  EXPECT_EQ(entries[3].command, IDM_REPAIR_DENSITIES);
  EXPECT_EQ(entries[3].stringId, IDS_REPAIR_DENSITIES);
  EXPECT_STREQ(entries[3].text, "&Repair densities...");
  // About stays the last entry.
  EXPECT_EQ(entries[4].command, 16);
  EXPECT_EQ(entries[4].stringId, 101);
  EXPECT_STREQ(entries[4].text, "&About VA_ZodevadoZiverovedu...");
  EXPECT_TRUE(logic_.OnMenuCommand(16));
  EXPECT_EQ(view_.aboutShown, 1);
  // The window's own commands (move, close, ...) stay the window's.
  EXPECT_FALSE(logic_.OnMenuCommand(0xF010));
  EXPECT_EQ(view_.aboutShown, 1);
}

TEST_F(MainDialogLogicTest, DropPutsTheFirstFileIntoThePathBox) {
  testfiles::Sandbox box;
  const std::string file = box.WriteSource("St\xC3\xA4hle.sldmat", "x");
  const std::string other = box.WriteSource("other.sldmat", "x");
  const struct {
    const char* what;
    std::vector<std::string> paths;  // "" : an item that is not a local file
    std::string taken;               // "" : refused
  } cases[] = {
      {"a local file", {file}, file},
      {"two files: the first", {file, other}, file},
      {"a web address first", {"", file}, ""},
      {"a folder", {box.root()}, ""},
      {"nothing", {}, ""},
  };
  for (const auto& c : cases) {
    Type("");
    std::vector<ON_wString> paths;
    for (const std::string& path : c.paths) paths.push_back(platform::WidePath(path.c_str()));
    EXPECT_EQ(Utf8(MainDialogLogic::DroppedPath(paths).str()), c.taken) << c.what;
    EXPECT_EQ(logic_.OnDrop(paths), !c.taken.empty()) << c.what;
    EXPECT_EQ(Utf8(view_.pathBox.str()), c.taken) << c.what;
    EXPECT_EQ(view_.beginEnabled, !c.taken.empty()) << c.what;
  }
}

TEST_F(MainDialogLogicTest, StartWithAFileFillsThePathBoxWithoutConverting) {
  logic_.OnStart({});
  EXPECT_FALSE(view_.beginEnabled);
  logic_.OnStart({ON_wString(u"/data/steel.sldmat"), {}});
  EXPECT_EQ(view_.pathBox.str(), u"/data/steel.sldmat");
  EXPECT_TRUE(view_.beginEnabled);
  EXPECT_EQ(view_.log.Text(), "Ready.");
  EXPECT_TRUE(view_.progress.positions.empty());
}

struct CommandLineCase {
  const char* label;
  std::vector<std::u16string> arguments;
  std::u16string sourcePath;  // as the fake full-path rule gives it; empty for none
  std::u16string error;
  bool help = false;
};

class CommandLineTest : public testing::TestWithParam<CommandLineCase> {};

TEST_P(CommandLineTest, ReadsAtMostOneFile) {
  const CommandLineCase& c = GetParam();
  std::vector<ON_wString> arguments;
  for (const std::u16string& argument : c.arguments) arguments.emplace_back(argument.c_str());
  const auto result = MainDialogLogic::ParseCommandLine(arguments, [](const ON_wString& file) {
    ON_wString full(u"[full]");
    full.Append(file);
    return full;
  });
  EXPECT_EQ(result.error.str(), c.error);
  EXPECT_EQ(result.sourcePath.str(), c.sourcePath);
  EXPECT_EQ(result.help, c.help);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineTest,
    testing::Values(CommandLineCase{"None", {}, u"", u""},
                    CommandLineCase{"OneFile", {u"steel.sldmat"}, u"[full]steel.sldmat", u""},
                    CommandLineCase{"SpacesKept", {u" steel .sldmat"}, u"[full] steel .sldmat", u""},
                    CommandLineCase{"DashIsAFile", {u"-"}, u"[full]-", u""},
                    CommandLineCase{"AfterDoubleDash", {u"--", u"-steel.sldmat"}, u"[full]-steel.sldmat", u""},
                    CommandLineCase{"DoubleDashTwiceIsAFile", {u"--", u"--"}, u"[full]--", u""},
                    CommandLineCase{"TwoFiles", {u"a", u"b"}, u"", u"only one FILE can be opened, 2 were given"},
                    CommandLineCase{"TwoFilesAfterDoubleDash",
                                    {u"--", u"a", u"-b"},
                                    u"",
                                    u"only one FILE can be opened, 2 were given"},
                    CommandLineCase{"EmptyName", {u""}, u"", u"the FILE name is empty"},
                    CommandLineCase{"UnknownLongOption", {u"--open", u"a"}, u"", u"unknown option --open"},
                    CommandLineCase{"UnknownShortOption", {u"a", u"-x"}, u"", u"unknown option -x"},
                    CommandLineCase{"OptionNamedInItsLetters", {u"-\u00e4"}, u"", u"unknown option -\u00e4"},
                    CommandLineCase{"Help", {u"--help"}, u"", u"", true},
                    CommandLineCase{"HelpWinsOverAFile", {u"a", u"--help"}, u"", u"", true},
                    CommandLineCase{"HelpAfterDoubleDashIsAFile", {u"--", u"--help"}, u"[full]--help", u""}),
    [](const testing::TestParamInfo<CommandLineCase>& param) { return std::string(param.param.label); });

// Whole conversions in a sandbox (the library in its application-data folder, the scratch file in
// its working folder).
class ConversionTest : public MainDialogLogicTest {
 protected:
  static std::string Source(const std::string& name, const std::string& density) {
    return "<materials>\n  <material name=\"" + name +
           "\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n    <DENS value=\"" + density +
           "\"/>\n  </material>\n  <material name=\"No density\">\n    <EX value=\"1e9\"/>\n"
           "    <NUXY value=\"0.3\"/>\n  </material>\n</materials>\n";
  }

  void Convert(const std::string& pathBoxText) {
    Type(pathBoxText);
    ASSERT_TRUE(view_.beginEnabled);
    view_.progress.positions.clear();
    logic_.OnBeginConversion();
  }

  testfiles::Sandbox box_;
};

// Short lines that name the window's own repair entry where this window has it.
const std::string kDenseLines =
    "\r\nWarning: 1 row has a density above\r\n30,000 kg/m3, denser than any element. \"Repair densities...\"\r\n"
#ifdef _WIN32
    "in this window's system menu divides them by 1000.";
#else
    "in this window's right-click menu divides them by 1000.";
#endif
// Two more materials in g/cm3, so that a kg/m3 value among them stays one.
const std::string kMostlyGrams =
    "<materials>\n  <material name=\"Light A\">\n    <EX value=\"2e11\"/>\n    <NUXY value=\"0.3\"/>\n"
    "    <DENS value=\"7.85\"/>\n  </material>\n  <material name=\"Light B\">\n    <EX value=\"7e10\"/>\n"
    "    <NUXY value=\"0.33\"/>\n    <DENS value=\"2.7\"/>\n  </material>\n</materials>\n";

TEST_F(ConversionTest, RunsThePathBoxTextAndShowsEachStage) {
  box_.CreateLibrary(testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"}));
  // The text reaches the run as it stands: a trailing space is part of the name.
  const std::string source = box_.WriteSource("steel.sldmat ", Source("Example steel", "7.85"));
  Convert(source);
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel"));
  EXPECT_EQ(view_.range, (std::pair<int, int>{0, 100}));
  EXPECT_TRUE(view_.rangeSetBeforePosition);
  EXPECT_EQ(view_.progress.positions, (std::vector<int>{10, 20, 70, 80, 100}));
  EXPECT_NE(testfiles::ReadFile(box_.library()).find("Example steel"), std::string::npos);
  EXPECT_TRUE(view_.beginEnabled);  // ready for another run
  EXPECT_FALSE(logic_.IsConverting());

  // A second run appends the same row again, which duplicate removal drops; its log is its own.
  Convert(source);
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-again"));
}

TEST_F(ConversionTest, FailuresLeaveTheRunsErrorAndAnEmptyBar) {
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  Convert(source);  // no library yet
  EXPECT_EQ(view_.log.Text(),
            "Ready.\r\nERROR: There was an error reading your Veltrana material file. Please make \r\n sure that "
            "you have Veltrana properly installed.\r\nNo Veltrana folder: start Veltrana once to make it.");
  EXPECT_EQ(view_.progress.positions.back(), 0);

  box_.CreateLibrary(testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"}));
  Convert(box_.root() + "/missing.sldmat");
  EXPECT_EQ(view_.log.Text().rfind("Converting:\r\nERROR: There was an error reading your SolidWorks", 0), 0u)
      << view_.log.Text();
  EXPECT_EQ(view_.progress.positions.back(), 0);
}

// A file read as kg/m3 says so after "Done."; rows still denser than any element get short lines
// that point to the repair; neither when the run failed after appending such a row (its log ends
// with the failure, not "Done.").
TEST_F(ConversionTest, DensityLinesAfterDoneOnly) {
  box_.CreateLibrary(testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"}));
  testenv::FaultyEnv env;
  MainDialogLogic logic(view_, env);
  view_.logic = &logic;
  const struct {
    const char* density;
    bool mostlyGrams;
    bool commitFails;
    const char* golden;  // the run's log, golden; none for a failed run
    std::string window;  // the window's own lines after it (they name this host's menu)
  } cases[] = {
      {"30", false, false, "density-as-grams", ""},
      {"7850", false, false, "density-as-kilograms", ""},
      {"7850", true, false, "density-dense-rows", kDenseLines},
      {"7851", true, true, nullptr, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    env.failBeginReplace = c.commitFails;
    const std::string source =
        box_.WriteSource("dense" + std::to_string(n) + ".sldmat", Source("Dense " + std::to_string(n), c.density) +
                                                                      (c.mostlyGrams ? kMostlyGrams : std::string()));
    Type(source);
    logic.OnBeginConversion();
    if (c.commitFails) {
      EXPECT_EQ(view_.log.Text().find("Warning"), std::string::npos) << view_.log.Text();
      EXPECT_EQ(view_.progress.positions.back(), 0);
    } else {
      const std::string log = view_.log.Text();
      ASSERT_GE(log.size(), c.window.size()) << log;
      EXPECT_EQ(log.substr(log.size() - c.window.size()), c.window) << log;
      EXPECT_TRUE(testgolden::MatchesGolden(log.substr(0, log.size() - c.window.size()), c.golden)) << c.density;
    }
  }
}

// Another conversion holds the library: a host whose lock stays busy until the test lets it go.
class BusyLockEnv final : public testenv::FaultyEnv {
 public:
  using FaultyEnv::LockLibrary;
  platform::Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                               std::unique_ptr<platform::LibraryLock>& lock) override {
    std::unique_lock<std::mutex> guard(mutex_);
    if (!free_) {
      guard.unlock();
      onWait();
      guard.lock();
      // Lets go by itself after a while, so that a window that never pumps fails rather than hangs.
      freed_.wait_for(guard, std::chrono::seconds(10), [this] { return free_; });
      free_ = true;
    }
    guard.unlock();
    return FaultyEnv::LockLibrary(path, {}, lock);
  }
  void Free() {
    std::lock_guard<std::mutex> guard(mutex_);
    free_ = true;
    freed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable freed_;
  bool free_ = false;
};

// While waiting, the log shows the waiting line, the window's own events are handled (it repaints
// and can be moved), and what the user does to the controls meanwhile starts nothing.
TEST_F(ConversionTest, WhileWaitingForTheLibraryTheWindowKeepsHandlingItsEvents) {
  box_.CreateLibrary(testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"}));
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  BusyLockEnv env;
  MainDialogLogic logic(view_, env);
  view_.logic = &logic;
  Type(source);

  std::string logWhileWaiting;
  bool closable = true;
  view_.chosen = ON_wString(u"/elsewhere.sldmat");
  view_.onPump = [&] {
    if (view_.pumps == 1) {
      logWhileWaiting = view_.log.Text();
      closable = logic.CanClose();
      // Presses and drops reach the logic only if the view lets input through; they must do nothing.
      logic.OnBeginConversion();
      logic.OnBrowse();
      logic.OnMenuCommand(16);
      logic.OnDrop({ON_wString(platform::WidePath(source.c_str()))});
    }
    if (view_.pumps == 3) env.Free();
  };
  logic.OnBeginConversion();

  EXPECT_GE(view_.pumps, 3);
  EXPECT_EQ(logWhileWaiting, "Converting:\r\nWaiting for another conversion of this library to finish...");
  EXPECT_FALSE(closable);
  EXPECT_EQ(view_.chooserShown, 0);
  EXPECT_EQ(view_.aboutShown, 0);
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-after-waiting"));
  EXPECT_EQ(view_.progress.positions.back(), 100);
  EXPECT_TRUE(logic.CanClose());

  // The next run, with the library free, pumps nothing.
  const int pumps = view_.pumps;
  logic.OnBeginConversion();
  EXPECT_EQ(view_.pumps, pumps);
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-again"));
}

// A lock the host cannot take, with the window's pump set: the run ends on its own terms (today it
// goes on unguarded), without a waiting line and without handling events.
TEST_F(ConversionTest, LockThatCannotBeTakenNeitherWaitsNorPumps) {
  box_.CreateLibrary(testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"}));
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  testenv::FaultyEnv env;
  env.failLock = true;
  MainDialogLogic logic(view_, env);
  view_.logic = &logic;
  Type(source);
  logic.OnBeginConversion();
  EXPECT_EQ(env.lockCalls, 1);
  EXPECT_EQ(view_.pumps, 0);
  EXPECT_EQ(view_.log.Text().find("Waiting"), std::string::npos) << view_.log.Text();
  EXPECT_FALSE(logic.IsConverting());
}

}  // namespace

namespace {

// The repair entry: counted first, asked with the count, run with the log and bar only on yes; not
// while a conversion runs.
TEST_F(ConversionTest, RepairEntryAsksWithTheCountAndRepairsOnYes) {
  const std::string header = testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"});
  const std::string dense = testrows::RowLine({"Steel", "VonMises", "7.858e+006", "2e+011", "0.3"});
  const std::string repaired = testrows::RowLine({"Steel", "VonMises", "7858", "2e+011", "0.3"});
  box_.CreateLibrary(header + dense);
  view_.answer = false;
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_REPAIR_DENSITIES));
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].rfind("1 row of the library has a density\nabove 30,000 kg/m3,", 0), 0u);
  EXPECT_EQ(view_.log.Text(), "Ready.");
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + dense);

  view_.answer = true;
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_REPAIR_DENSITIES));
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "repair-one-row"));
  EXPECT_EQ(view_.range, (std::pair<int, int>{0, 100}));
  EXPECT_EQ(view_.progress.positions.back(), 100);
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + repaired);
  EXPECT_FALSE(logic_.IsConverting());

  // The undo entry names the repair and takes it back.
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_UNDO));
  ASSERT_EQ(view_.questions.size(), 3u);
  EXPECT_EQ(view_.questions[2].rfind("Undo the last density repair of the materials library?\n\nRepaired: ", 0), 0u)
      << view_.questions[2];
  EXPECT_NE(view_.questions[2].find("\nDensities divided by 1000: 1\n"), std::string::npos) << view_.questions[2];
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + dense);
  EXPECT_EQ(view_.log.Text().rfind("Undone: the density repair of ", 0), 0u) << view_.log.Text();
}

// "Convert, replacing clashing rows..." asks first; on yes the file's row takes the place of the
// library's row of its key, the log says so, and the undo entry takes it back.
TEST_F(ConversionTest, ReplaceEntryAsksAndReplacesTheClashingRowInPlace) {
  const std::string header = testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"});
  const std::string old = testrows::RowLine({"Steel", "VonMises", "7800", "2.1e+011", "0.28"});
  const std::string other = testrows::RowLine({"Brass", "Unspecified", "8500", "1e+011", "0.34"});
  box_.CreateLibrary(header + old + other);
  const std::string source = box_.WriteSource("steel.sldmat", Source("Steel", "7.85"));
  Type(source);
  view_.answer = false;
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_REPLACE));
  ASSERT_EQ(view_.questions.size(), 1u);
  EXPECT_EQ(view_.questions[0].rfind("Convert, replacing clashing rows?\n\nFile: ", 0), 0u) << view_.questions[0];
  EXPECT_EQ(view_.log.Text(), "Ready.");
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + old + other);

  view_.answer = true;
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_REPLACE));
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-replaces-the-librarys"));
  const std::string replaced = testrows::RowLine({"Steel", "Unspecified", "7850", "2e+011", "0.3"});
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + replaced + other);
  EXPECT_TRUE(view_.detailsEnabled);

  EXPECT_TRUE(logic_.OnMenuCommand(IDM_UNDO));
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + old + other);

  // Without replacing, the same file's row clashes and the library keeps its own.
  Convert(source);
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-clashes-with-the-librarys"));
  EXPECT_EQ(testfiles::ReadFile(box_.library()), header + old + other);
}

// --- Details, undo and preview ---

const std::string kHeader = testfiles::CrLfLines({"h1", "h2", "h3", "h4", "h5"});

TEST_F(ConversionTest, DetailsAreEnabledOnceAnImportRanAndHoldItsMaterials) {
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  struct Case {
    const char* label;
    bool library;
    std::string path;
    int failCommit;
    bool enabled;
  };
  const Case cases[] = {
      {"done", true, source, 0, true},
      {"unreadable source", true, source + ".missing", 0, false},
      {"no library", false, source, 0, false},
      {"commit failed", true, source, 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    std::filesystem::remove_all(box_.libraryFolder());
    if (c.library) box_.CreateLibrary(kHeader);
    testenv::FaultyEnv env;
    env.failReplaceCommit = c.failCommit;
    MainDialogLogic logic(view_, env);
    view_.logic = &logic;
    view_.detailsEnabled = true;
    Type(c.path);
    logic.OnBeginConversion();
    EXPECT_EQ(view_.detailsEnabled, c.enabled) << view_.log.Text();
    view_.shownDetails = nullptr;
    logic.OnDetails();
    ASSERT_NE(view_.shownDetails, nullptr);
    EXPECT_FALSE(view_.shownAsPreview);
    EXPECT_EQ(view_.shownDetails->Rows().size(), c.enabled ? 2u : 0u);
    if (c.enabled) {
      EXPECT_EQ(view_.shownDetails->Rows()[0].name, "Example steel");
      EXPECT_EQ(view_.shownDetails->Rows()[1].outcome, ImportOutcome::LeftOut);
    }
  }
  view_.logic = &logic_;
}

TEST_F(ConversionTest, UndoAsksNamingFileTimeAndRowsAndOnlyYesUndoes) {
  box_.CreateLibrary(kHeader);
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  Convert(source);
  const std::string converted = testfiles::ReadFile(box_.library());
  ASSERT_NE(converted, kHeader);
  const std::string logBefore = view_.log.Text();

  view_.answer = false;
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_UNDO));
  ASSERT_EQ(view_.questions.size(), 1u);
  const std::string& question = view_.questions[0];
  EXPECT_EQ(
      question.rfind("Undo the last conversion of the materials library?\n\nFile: " + source + "\nConverted: ", 0), 0u)
      << question;
  EXPECT_NE(question.find(" UTC\nRows added: 1\n"), std::string::npos) << question;
  EXPECT_EQ(testfiles::ReadFile(box_.library()), converted) << "No changes nothing";
  EXPECT_EQ(view_.log.Text(), logBefore);

  view_.answer = true;
  logic_.OnMenuCommand(IDM_UNDO);
  EXPECT_EQ(testfiles::ReadFile(box_.library()), kHeader);
  EXPECT_EQ(view_.log.Text().rfind("Undone: the conversion of ", 0), 0u) << view_.log.Text();
  EXPECT_NE(view_.log.Text().find("\r\nFile: steel.sldmat"), std::string::npos) << view_.log.Text();
  EXPECT_TRUE(view_.messages.empty()) << "the question named it all";

  // Nothing left to confirm: the log says why at once, and the message box in full.
  logic_.OnMenuCommand(IDM_UNDO);
  EXPECT_EQ(view_.questions.size(), 2u);
  EXPECT_EQ(view_.log.Text(), "Nothing to undo: the last conversion was undone already.");
  ASSERT_EQ(view_.messages.size(), 1u);
  EXPECT_NE(view_.messages[0].find("has already been undone"), std::string::npos) << view_.messages[0];
  EXPECT_EQ(testfiles::ReadFile(box_.library()), kHeader);
}

// The question stays open as long as the user likes; a conversion that another window or the
// command-line tool ran meanwhile is not what the user agreed to take back, while an undo elsewhere
// that failed left the same conversion to undo.
TEST_F(ConversionTest, UndoTakesBackOnlyTheConversionItAskedAbout) {
  const std::string other = box_.WriteSource("brass.sldmat", Source("Example brass", "8.5"));
  struct Case {
    const char* what;
    bool anotherConversion;
    bool undone;
  };
  const Case cases[] = {{"another conversion", true, false}, {"a failed undo", false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box_.CreateLibrary(kHeader);
    Convert(box_.WriteSource("steel.sldmat", Source("Example steel", "7.85")));
    const std::string converted = testfiles::ReadFile(box_.library());
    view_.onConfirm = [&] {
      if (c.anotherConversion) {
        FakeLog log;
        FakeProgress progress;
        ON_wString path;
        path = other.c_str();
        RunConversion(path, log, progress);
        ASSERT_EQ(progress.positions.back(), 100);
      } else {
        testenv::FaultyEnv failing;
        failing.failReplaceCommit = 1;  // the library's rename refused
        UndoRecord record;
        ASSERT_EQ(UndoLastChange(box_.library(), record, failing), UndoResult::WriteFailed);
      }
    };
    view_.answer = true;
    logic_.OnMenuCommand(IDM_UNDO);
    view_.onConfirm = nullptr;
    const std::string library = testfiles::ReadFile(box_.library());
    if (c.undone) {
      EXPECT_EQ(library, kHeader);
      EXPECT_EQ(view_.log.Text().rfind("Undone: ", 0), 0u) << view_.log.Text();
    } else {
      EXPECT_NE(library.find("Example steel"), std::string::npos);
      EXPECT_NE(library.find("Example brass"), std::string::npos);
      EXPECT_EQ(view_.log.Text(), "Cannot undo: the library was changed since then.\r\nThe library was not changed.");
      ASSERT_FALSE(view_.messages.empty());
      EXPECT_EQ(view_.messages.back().rfind("Cannot undo: the library was changed after the last conversion (", 0), 0u)
          << view_.messages.back();
      EXPECT_NE(view_.messages.back().find("steel.sldmat"), std::string::npos) << view_.messages.back();
    }
  }
}

// Undo chosen while another conversion holds the library: the window finds nothing to ask about,
// and the conversion it then waits for is not one the user agreed to take back.
TEST_F(ConversionTest, UndoWithoutAQuestionTakesNothingBack) {
  class FinishesAConversionFirst : public testenv::FaultyEnv {
   public:
    using FaultyEnv::LockLibrary;
    platform::Status LockLibrary(const std::string& path, const std::function<void()>& onWait,
                                 std::unique_ptr<platform::LibraryLock>& lock) override {
      if (finish) std::exchange(finish, nullptr)();
      return FaultyEnv::LockLibrary(path, onWait, lock);
    }
    std::function<void()> finish;
  };
  const std::string other = box_.WriteSource("brass.sldmat", Source("Example brass", "8.5"));
  for (bool undoneBefore : {false, true}) {
    SCOPED_TRACE(undoneBefore ? "the last conversion undone" : "no conversion recorded");
    box_.CreateLibrary(kHeader);
    std::remove(UndoRecordPath(box_.library()).c_str());
    if (undoneBefore) {
      Convert(box_.WriteSource("steel.sldmat", Source("Example steel", "7.85")));
      UndoRecord record;
      ASSERT_EQ(UndoLastChange(box_.library(), record), UndoResult::Undone);
    }
    FinishesAConversionFirst env;
    env.finish = [&] {
      FakeLog log;
      FakeProgress progress;
      ON_wString path;
      path = other.c_str();
      RunConversion(path, log, progress);
      ASSERT_EQ(progress.positions.back(), 100);
    };
    MainDialogLogic logic(view_, env);
    view_.questions.clear();
    view_.answer = true;
    logic.OnMenuCommand(IDM_UNDO);
    if (env.finish) env.finish();  // the undo took no lock: the conversion ends after it
    EXPECT_TRUE(view_.questions.empty());
    EXPECT_NE(testfiles::ReadFile(box_.library()).find("Example brass"), std::string::npos) << view_.log.Text();
    EXPECT_EQ(view_.log.Text().rfind("Undone", 0), std::string::npos) << view_.log.Text();
  }
}

TEST_F(ConversionTest, UndoWithNothingToUndoSaysSoWithoutAsking) {
  logic_.OnMenuCommand(IDM_UNDO);
  EXPECT_EQ(view_.log.Text(), "Nothing to undo: the materials library was not found.");
  box_.CreateLibrary(kHeader);
  logic_.OnMenuCommand(IDM_UNDO);
  EXPECT_EQ(view_.log.Text(), "Nothing to undo: no conversion of this library is recorded.");
  EXPECT_TRUE(view_.questions.empty());
}

// Enter in the path box converts what was typed; with nothing typed it does nothing. It never ends
// the dialog (the logic has no way to), so a typed path is never lost.
TEST_F(ConversionTest, EnterInThePathBoxConvertsWhatWasTyped) {
  box_.CreateLibrary(kHeader);
  logic_.OnPathBoxEnter();
  EXPECT_EQ(view_.log.Text(), "Ready.");
  EXPECT_TRUE(view_.progress.positions.empty());
  Type(box_.WriteSource("steel.sldmat", Source("Example steel", "7.85")));
  logic_.OnPathBoxEnter();
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel"));
  EXPECT_NE(testfiles::ReadFile(box_.library()).find("Example steel"), std::string::npos);
}

TEST_F(ConversionTest, AfterAnUndoDetailsNoLongerOfferTheUndoneConversion) {
  box_.CreateLibrary(kHeader);
  Convert(box_.WriteSource("steel.sldmat", Source("Example steel", "7.85")));
  ASSERT_TRUE(view_.detailsEnabled);
  view_.answer = false;
  logic_.OnMenuCommand(IDM_UNDO);
  EXPECT_TRUE(view_.detailsEnabled) << "a no undoes nothing";
  view_.answer = true;
  logic_.OnMenuCommand(IDM_UNDO);
  ASSERT_EQ(testfiles::ReadFile(box_.library()), kHeader);
  EXPECT_FALSE(view_.detailsEnabled);
  logic_.OnDetails();  // as a press that was already queued
  ASSERT_NE(view_.shownDetails, nullptr);
  EXPECT_TRUE(view_.shownDetails->Rows().empty());
}

TEST_F(ConversionTest, PreviewRunsADryRunAndOpensItsDetails) {
  box_.CreateLibrary(kHeader);
  const std::string source = box_.WriteSource("steel.sldmat", Source("Example steel", "7.85"));
  Type(source);
  EXPECT_TRUE(logic_.OnMenuCommand(IDM_PREVIEW));
  EXPECT_TRUE(testgolden::MatchesGolden(view_.log.Text(), "steel-preview"));
  EXPECT_EQ(testfiles::ReadFile(box_.library()), kHeader);
  EXPECT_TRUE(testfiles::ListFolder(box_.work()).empty());
  ASSERT_EQ(view_.detailsShown, 1);
  EXPECT_TRUE(view_.shownAsPreview);
  EXPECT_EQ(view_.shownDetails->Rows().size(), 2u);
  EXPECT_FALSE(view_.detailsEnabled) << "a preview is no conversion";

  // A file that cannot be read: the log says so, no dialog.
  Type(source + ".missing");
  logic_.OnMenuCommand(IDM_PREVIEW);
  EXPECT_EQ(view_.detailsShown, 1);
  EXPECT_NE(view_.log.Text().find("ERROR: There was an error reading your SolidWorks"), std::string::npos);
  EXPECT_EQ(view_.log.Text().rfind("Preview: ", 0), 0u) << view_.log.Text();

  // Without a library the run's first words are an append: the preview's line still comes first.
  std::filesystem::remove(box_.library());
  Type(source);
  logic_.OnMenuCommand(IDM_PREVIEW);
  EXPECT_EQ(view_.log.Text().rfind("Preview: what a conversion would write (no file changes).\r\n", 0), 0u)
      << view_.log.Text();
}

}  // namespace
