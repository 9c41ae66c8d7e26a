// The conversion job: library lookup, the import wiring, duplicate removal and the commit.
#include "conversion/MaterialConverter.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <filesystem>
#include <functional>
#include <sstream>
#include <tuple>
#include <vector>

#include "FaultyEnv.h"
#include "LibraryRows.h"
#include "TestFiles.h"
#include "conversion/DensityRepairObserver.h"
#include "conversion/DuplicateForecast.h"
#include "conversion/ImportOutcome.h"
#include "conversion/LibraryRow.h"
#include "conversion/ProgressReporter.h"
#include "model/KV_MaterialProperties.h"
#include "platform/ON_String.h"
#include "platform/ON_wString.h"

namespace {

using testfiles::CrLfLines;
using testfiles::Exists;
using testfiles::ListFolder;
using testfiles::ReadFile;
using testfiles::WriteFile;

class RecordingProgress : public ProgressReporter {
 public:
  void SetPosition(int position) override { positions.push_back(position); }
  std::vector<int> positions;
};

// A row as the job writes it: the name padded to 40, then the rest.
std::string Row(const std::string& name, const std::string& rest) {
  return name + std::string(name.size() < 40 ? 40 - name.size() : 0, ' ') + "|" + rest;
}

const std::vector<std::string> kHeader = {"Veltrana materials", "format 1", "units SI", "same line", "-----"};

std::string Library(const std::vector<std::string>& rows) {
  std::vector<std::string> lines = kHeader;
  lines.insert(lines.end(), rows.begin(), rows.end());
  return CrLfLines(lines);
}

// What the import told its observer, one line per element: name, outcome, missing bits.
class RecordingObserver : public ImportObserver {
 public:
  void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                  const KV_MaterialProperties*) override {
    static const char* const kNames[] = {"added", "left out", "duplicate", "clash", "replaced"};
    seen.push_back(record.name + " " + kNames[static_cast<int>(outcome)] + " " + std::to_string(missing));
  }
  std::vector<std::string> seen;
};

class MaterialConverterTest : public ::testing::Test {
 protected:
  ON_wString Source(const std::string& path) {
    ON_wString wide;
    wide = path.c_str();
    return wide;
  }

  // A job made for the library at path, which is then removed (with gone, a folder of it, when
  // given): the job's library is one that no longer exists.
  MaterialConverter JobWithLibraryGone(const ON_wString& source, const std::string& path,
                                       const ConverterOptions& options = {}, const std::string& gone = "") {
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    WriteFile(path, "");
    MaterialConverter job(source, Source(path), options);
    std::filesystem::remove_all(gone.empty() ? path : gone);
    return job;
  }

  testfiles::Sandbox box;
  RecordingProgress progress;
};

// --- Finding the library ---

TEST_F(MaterialConverterTest, FindsTheLibraryOnlyWhenItExists) {
  const ON_wString source(u"/tmp/Stahl gegl\u00fcht.sldmat");
  {
    MaterialConverter job(source);
    EXPECT_TRUE(job.LibraryPath().IsEmpty());
    EXPECT_FALSE(Exists(box.libraryFolder())) << "the Veltrana folder must never be created";
  }
  box.CreateLibrary("");
  MaterialConverter job(source);
  EXPECT_EQ(job.LibraryPath().str(), box.library());
  EXPECT_EQ(job.SourcePath().str(),
            "/tmp/Stahl gegl\xc3\xbc"
            "ht.sldmat");
  EXPECT_TRUE(job.ScratchPath().IsEmpty());
  EXPECT_EQ(job.Results().invalidCount, 0);
  EXPECT_EQ(job.Results().duplicateCount, 0);
}

// Names in Latin-1 bytes (not UTF-8): the library below such a folder is found, and both paths
// keep their bytes. (Windows names are wide text; the folder comes from the shell there.)
#ifndef _WIN32
TEST_F(MaterialConverterTest, PathsThatAreNotUtf8KeepTheirBytes) {
  const std::string dataHome = box.root() + "/D\xE4ten";
  std::filesystem::create_directories(dataHome + "/Veltrana");
  WriteFile(dataHome + "/Veltrana/materials.txt", "");
  setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
  ON_wString source(u"/tmp/caf");
  source += char16_t(0xDCE9);  // the byte 0xE9 in the wide path form
  MaterialConverter job(source);
  EXPECT_EQ(job.LibraryPath().str(), dataHome + "/Veltrana/materials.txt");
  EXPECT_EQ(job.SourcePath().str(), "/tmp/caf\xE9");
}
#endif

TEST_F(MaterialConverterTest, AnExplicitLibraryIsTakenOnlyWhenItExists) {
  const std::string elsewhere = box.root() + "/elsewhere.txt";
  ON_wString location;
  location = elsewhere.c_str();
  box.CreateLibrary("");  // the default one exists but is not asked for
  EXPECT_TRUE(MaterialConverter(u"x.sldmat", location).LibraryPath().IsEmpty());
  WriteFile(elsewhere, "");
  EXPECT_EQ(MaterialConverter(u"x.sldmat", location).LibraryPath().str(), elsewhere);
}

// The application-data folder can be moved only where it comes from the environment.
#ifndef _WIN32
TEST_F(MaterialConverterTest, LibraryPathMustFitIn260UnitsWithItsZero) {
  const std::size_t suffix = std::string("/Veltrana/materials.txt").size();
  for (std::size_t total : {259u, 260u}) {
    const std::size_t padding = total - suffix - box.root().size() - 1;
    const std::string dataHome = box.root() + "/" + std::string(padding, 'd');
    std::filesystem::create_directories(dataHome + "/Veltrana");
    WriteFile(dataHome + "/Veltrana/materials.txt", "");
    setenv("XDG_DATA_HOME", dataHome.c_str(), 1);
    MaterialConverter job(u"x.sldmat");
    EXPECT_EQ(job.LibraryPath().IsEmpty(), total == 260) << "path of " << total << " characters";
    std::filesystem::remove_all(dataHome);
  }
}
#endif

// --- Duplicate removal and commit ---

struct DedupCase {
  const char* label;
  std::string library;
  std::string scratch;
  int duplicates;
};

const std::string kA = Row("Steel A", "VonMises    |7800        |");
const std::string kA2 = Row("Steel A", "VonMises    |7900        |");
const std::string kB = Row("Steel B", "Unspecified |7800        |");
const std::string kB2 = Row("Steel B", "CoulombMohr |1           |");
const std::string kC = Row("Steel C", "VonMises    |1           |");

const DedupCase kDedupCases[] = {
    {"LaterRowsWithAnEarlierKeyGo", Library({kA, kB, kA2, kC, kB2}), Library({kA, kB, kC}), 2},
    {"RowEqualToAHeaderLineStays", Library({"same line", "same line"}), Library({"same line"}), 1},
    {"RowsDifferingOnlyAfter40CharactersAreDuplicates",
     Library({std::string(40, 'k') + "one", std::string(40, 'k') + "two", std::string(40, 'k')}),
     Library({std::string(40, 'k') + "one"}), 2},
    {"LetterCaseAndSpacesCount", Library({Row("steel a", "1|"), kA, "Steel A", "Steel A ", "Steel A"}),
     Library({Row("steel a", "1|"), kA, "Steel A", "Steel A "}), 1},
    {"LastLineWithoutLineEndIsALine", Library({kA}) + kC, Library({kA, kC}), 0},
    {"TrailingLineEndAddsNoEmptyLine", Library({kA, kB}), Library({kA, kB}), 0},
    {"FirstEmptyLineStaysLaterOnesAreDuplicates", Library({"", kA, "", ""}), Library({"", kA}), 2},
    {"LineFeedsAloneAndInnerCarriageReturns", "h1\nh2\nh3\nh4\nh5\na\rb\nc\r\r\nc\r\n",
     "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\na\rb\r\nc\r\r\nc\r\n", 0},
    {"FewerThanFiveLinesAreCopied", "h1\r\nh2", "h1\r\nh2\r\n", 0},
    {"EmptyLibrary", "", "", 0},
};

void PrintTo(const DedupCase& c, std::ostream* os) { *os << c.label; }

class RemoveDuplicatesTest : public MaterialConverterTest, public ::testing::WithParamInterface<DedupCase> {};

TEST_P(RemoveDuplicatesTest, ScratchHoldsHeaderAndFirstRowOfEachKeyThenCommitInstallsIt) {
  const DedupCase& c = GetParam();
  box.CreateLibrary(c.library);
  MaterialConverter job(u"unused.sldmat");
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  EXPECT_EQ(job.ScratchPath().str(), "temp.txt");
  EXPECT_EQ(ReadFile("temp.txt"), c.scratch);
  EXPECT_EQ(job.Results().duplicateCount, c.duplicates);
  EXPECT_EQ(progress.positions, std::vector<int>{80});
  EXPECT_EQ(ReadFile(box.library()), c.library) << "duplicate removal never writes the library";

  ASSERT_TRUE(job.Commit());
  EXPECT_EQ(ReadFile(box.library()), c.scratch);
  EXPECT_FALSE(Exists("temp.txt"));
  EXPECT_EQ(ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

INSTANTIATE_TEST_SUITE_P(Cases, RemoveDuplicatesTest, ::testing::ValuesIn(kDedupCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(MaterialConverterTest, ManyKeysAndLinesAcrossTheReadBuffer) {
  std::vector<std::string> rows;
  for (int i = 0; i < 5000; ++i) rows.push_back(Row("Material " + std::to_string(i), "x|"));
  std::string expected = Library(rows);
  // A long row whose carriage return is the last byte of the first 256 KiB read and whose line
  // feed starts the next one, then a row longer than the whole buffer.
  const std::size_t boundary = 256 * 1024;
  ASSERT_LT(expected.size(), boundary);
  std::string boundaryRow = "Straddling row ";
  boundaryRow += std::string(boundary - 1 - expected.size() - boundaryRow.size(), 's');
  expected += boundaryRow + "\r\n";
  ASSERT_EQ(expected.size(), boundary + 1);
  expected += "Huge row " + std::string(300 * 1024, 'h') + "\r\n";

  std::string library = expected;
  for (const std::string& row : rows) library += row + "\r\n";
  box.CreateLibrary(library);

  MaterialConverter job(u"unused.sldmat");
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  EXPECT_EQ(job.Results().duplicateCount, 5000);
  EXPECT_TRUE(ReadFile("temp.txt") == expected);
}

// Whatever is already at "temp.txt" (or the next names) stays exactly as it was.
TEST_F(MaterialConverterTest, ScratchFileNeverTouchesAnExistingEntry) {
  box.CreateLibrary(Library({kA, kA2}));
  const std::string outside = box.root() + "/outside.txt";
  struct Setup {
    const char* label;
    std::function<void()> prepare;
    const char* scratch;
  } setups[] = {
      {"file", [] { WriteFile("temp.txt", "precious"); }, "temp-1.txt"},
#ifndef _WIN32
      {"link to a file",
       [&] {
         WriteFile(outside, "precious");
         symlink(outside.c_str(), "temp.txt");
       },
       "temp-1.txt"},
      {"dangling link", [&] { symlink(outside.c_str(), "temp.txt"); }, "temp-1.txt"},
#endif
      {"two files",
       [] {
         WriteFile("temp.txt", "precious");
         WriteFile("temp-1.txt", "precious");
       },
       "temp-2.txt"},
  };
  for (const Setup& setup : setups) {
    SCOPED_TRACE(setup.label);
    for (const std::string& name : ListFolder(box.work())) std::filesystem::remove(name);
    std::remove(outside.c_str());
    setup.prepare();
    const bool outsideExisted = Exists(outside);

    MaterialConverter job(u"unused.sldmat");
    ASSERT_TRUE(job.RemoveDuplicates(progress));
    EXPECT_EQ(job.ScratchPath().str(), setup.scratch);
    EXPECT_EQ(ReadFile(setup.scratch), Library({kA}));
    ASSERT_TRUE(job.Commit());
    EXPECT_FALSE(Exists(setup.scratch));

    EXPECT_TRUE(Exists("temp.txt"));
    EXPECT_EQ(Exists(outside), outsideExisted);
    if (outsideExisted) {
      EXPECT_EQ(ReadFile(outside), "precious");
    }
    if (std::string(setup.label) != "dangling link") {
      EXPECT_EQ(ReadFile("temp.txt"), "precious");
    }
  }
}

TEST_F(MaterialConverterTest, UnreadableLibraryFailsWithoutScratchOrPosition) {
  box.CreateLibrary(Library({kA}));
  MaterialConverter missing(u"unused.sldmat");
  std::remove(box.library().c_str());
  EXPECT_FALSE(missing.RemoveDuplicates(progress));

  // A folder opens for reading, and then every read fails.
  std::filesystem::create_directories(box.library());
  MaterialConverter folder(u"unused.sldmat");
  ASSERT_FALSE(folder.LibraryPath().IsEmpty());
  EXPECT_FALSE(folder.RemoveDuplicates(progress));
  EXPECT_TRUE(folder.ScratchPath().IsEmpty());

  EXPECT_TRUE(progress.positions.empty());
  EXPECT_TRUE(ListFolder(box.work()).empty());
}

TEST_F(MaterialConverterTest, CommitWithoutScratchFileLeavesTheLibrary) {
  box.CreateLibrary(Library({kA}) + "no line end");
  MaterialConverter job(u"unused.sldmat");
  EXPECT_FALSE(job.Commit()) << "duplicate removal never ran";
  EXPECT_EQ(ReadFile(box.library()), Library({kA}) + "no line end");
  EXPECT_EQ(ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}

// The commit reads the scratch file through the handle that wrote it: a name removed meanwhile
// costs nothing, and the result still arrives whole.
TEST_F(MaterialConverterTest, CommitReadsTheScratchFileThroughItsOwnHandle) {
  box.CreateLibrary(Library({kA, kA2}) + "no line end");
  MaterialConverter job(u"unused.sldmat");
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  std::remove("temp.txt");  // refused on Windows while the job holds it open
  ASSERT_TRUE(job.Commit());
  EXPECT_EQ(ReadFile(box.library()), Library({kA, "no line end"}));
  EXPECT_TRUE(ListFolder(box.work()).empty());
}

#ifndef _WIN32
// Another program that writes into the scratch file after duplicate removal (a shell's
// "> temp.txt" truncates and rewrites the very same file): what comes back differs from what was
// written, so the library stays byte for byte. Windows refuses such writes while the job holds it.
TEST_F(MaterialConverterTest, ScratchFileChangedByAnotherProgramLeavesTheLibrary) {
  const std::string library = Library({kA, kB, kA2});
  const std::string scratch = Library({kA, kB});
  struct Change {
    const char* label;
    std::function<void()> apply;
  } changes[] = {
      {"rewritten shorter", [] { WriteFile("temp.txt", "my shopping list\n"); }},
      {"same length, one byte",
       [&] {
         std::string changed = scratch;
         changed[changed.size() - 3] ^= 1;
         WriteFile("temp.txt", changed);
       }},
      {"grown", [&] { WriteFile("temp.txt", scratch + "one more line\r\n"); }},
      {"truncated", [] { WriteFile("temp.txt", ""); }},
  };
  for (const Change& change : changes) {
    SCOPED_TRACE(change.label);
    box.CreateLibrary(library);
    MaterialConverter job(u"unused.sldmat");
    ASSERT_TRUE(job.RemoveDuplicates(progress));
    ASSERT_EQ(ReadFile("temp.txt"), scratch);
    change.apply();
    EXPECT_FALSE(job.Commit());
    EXPECT_EQ(ReadFile(box.library()), library);
    EXPECT_EQ(ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
    EXPECT_TRUE(Exists("temp.txt")) << "the other program's text stays";
    std::remove("temp.txt");
  }
}
#endif

// POSIX permissions and symbolic links (Windows' own counterparts are in the host's tests).
#ifndef _WIN32
TEST_F(MaterialConverterTest, CommitKeepsPermissionsAndALinkedLibraryStaysALink) {
  const std::string realFolder = box.root() + "/real";
  std::filesystem::create_directories(realFolder);
  WriteFile(realFolder + "/materials.txt", Library({kA, kA2}));
  chmod((realFolder + "/materials.txt").c_str(), 0640);
  std::filesystem::create_directories(box.libraryFolder());
  ASSERT_EQ(symlink("../../real/materials.txt", box.library().c_str()), 0);

  MaterialConverter job(u"unused.sldmat");
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  ASSERT_TRUE(job.Commit());

  EXPECT_TRUE(std::filesystem::is_symlink(box.library()));
  EXPECT_EQ(ReadFile(box.library()), Library({kA}));
  struct stat info {};
  ASSERT_EQ(stat((realFolder + "/materials.txt").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(ListFolder(realFolder), std::vector<std::string>{"materials.txt"});
  EXPECT_EQ(ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
}
#endif

TEST_F(MaterialConverterTest, CommitOnAFullDiskLeavesTheLibraryAndKeepsTheScratchFile) {
  testfiles::SmallFileSystem disk(box.libraryFolder(), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "needs a tmpfs to fill: " << disk.Problem();
  const std::string library = Library({kA, kB, kA2, kC, kB2});
  box.CreateLibrary(library);
  MaterialConverter job(u"unused.sldmat");
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  disk.Fill();

  EXPECT_FALSE(job.Commit());
  EXPECT_EQ(ReadFile(box.library()), library);
  EXPECT_EQ(ReadFile(job.ScratchPath().str()), Library({kA, kB, kC}));
  EXPECT_EQ(ListFolder(box.libraryFolder()), (std::vector<std::string>{"filler", "materials.txt"}));
}

// --- Import ---

// One material element per entry of props, written as the scanner expects them.
std::string Element(const std::string& name, const std::vector<std::pair<std::string, std::string>>& props) {
  std::string text = "  <material name=\"" + name + "\">\n";
  for (const auto& [key, value] : props) text += "    <" + key + " value=\"" + value + "\"/>\n";
  return text + "  </material>\n";
}

const std::string kWorkedExample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "  <material name=\"Example steel\">\n"
    "    <EX value=\"2.05e11\"/>\n"
    "    <NUXY note=\"ratio\" value=\"0.29\"/>\n"
    "    <DENS value=\"7.85\"/>\n"
    "    <SIGYLD value=\"3.5e8\"/>\n"
    "    <REMARK value=\"cast\"/>\n"
    "  </material>\n";

TEST_F(MaterialConverterTest, ImportAppendsTheWorkedExample) {
  box.CreateLibrary(Library({kA}));
  MaterialConverter job(Source(box.WriteSource("example.sldmat", kWorkedExample)));
  ASSERT_TRUE(job.Import(progress));
  // The row the writer makes for these values (its bytes are pinned in LibraryRow_test): each
  // scanned value reached its own field.
  KV_MaterialProperties expected;
  expected.name = "Example steel";
  expected.failureCriterion = VonMises;
  expected.density = 7850;
  expected.elasticModulus = 2.05e11;
  expected.poissonRatio = 0.29;
  expected.yieldStrength = 3.5e8;
  std::string row;
  AppendLibraryRow(row, expected);
  row.resize(row.size() - 2);  // Library() adds the CR LF
  EXPECT_EQ(ReadFile(box.library()), Library({kA, row}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 70}));
  EXPECT_EQ(job.Results().invalidCount, 0);
  EXPECT_FALSE(job.Results().libraryWriteFailed);
}

// Another program saves the library anew (a new file renamed over it) after rows were appended:
// those rows are in the old file only, so duplicate removal must not go on with the new one as if
// it held them, and the saved library stays as that program wrote it.
TEST_F(MaterialConverterTest, LibrarySavedAnewAfterTheImportFailsDuplicateRemoval) {
  box.CreateLibrary(Library({kA}));
  MaterialConverter job(Source(box.WriteSource("example.sldmat", kWorkedExample)));
  ASSERT_TRUE(job.Import(progress));
  const std::string saved = Library({kA, kB});
  WriteFile(box.library() + ".saving", saved);
  std::filesystem::rename(box.library() + ".saving", box.library());
  EXPECT_FALSE(job.RemoveDuplicates(progress));
  EXPECT_EQ(ReadFile(box.library()), saved);
}

struct ClassifyCase {
  const char* label;
  std::vector<std::pair<std::string, std::string>> props;
  const char* criterion;  // null: invalid
  unsigned missing = 0;   // what the import reports missing (density 0x4, ratio 0x10, modulus 0x20)
};

const ClassifyCase kClassifyCases[] = {
    {"BasicThreeAreUnspecified", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}}, "Unspecified "},
    {"YieldGivesVonMises", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}, {"SIGYLD", "2e8"}}, "VonMises    "},
    {"TensileAndCompressiveGiveCoulombMohr",
     {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}, {"SIGXT", "1e8"}, {"SIGXC", "5e8"}},
     "CoulombMohr "},
    {"VonMisesWinsOverCoulombMohr",
     {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}, {"SIGXT", "1e8"}, {"SIGXC", "5e8"}, {"SIGYLD", "2e8"}},
     "VonMises    "},
    {"TensileAloneIsUnspecified", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}, {"SIGXT", "1e8"}}, "Unspecified "},
    {"MissingDensityIsInvalid", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"SIGYLD", "2e8"}}, nullptr, 0x4},
    {"ZeroPoissonRatioIsInvalid", {{"EX", "2e11"}, {"NUXY", "0"}, {"DENS", "7.8"}}, nullptr, 0x10},
    {"NegativeModulusIsInvalid", {{"EX", "-2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}}, nullptr, 0x20},
    {"EmptyDensityIsMissing", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", ""}}, nullptr, 0x4},
    {"StrengthsAloneMissAllThree", {{"SIGYLD", "2e8"}, {"SIGXT", "1e8"}, {"SIGXC", "5e8"}}, nullptr, 0x34},
    {"OnlyDensityMissesTheOtherTwo", {{"DENS", "7.8"}}, nullptr, 0x30},
};

void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.label; }

class ClassifyTest : public MaterialConverterTest, public ::testing::WithParamInterface<ClassifyCase> {};

TEST_P(ClassifyTest, ValidMaterialsBecomeRowsWithTheirCriterionInvalidOnesAreCounted) {
  const ClassifyCase& c = GetParam();
  box.CreateLibrary(Library({}));
  RecordingObserver observer;
  MaterialConverter job(Source(box.WriteSource("one.sldmat", Element("M", c.props))), {.observer = &observer});
  ASSERT_TRUE(job.Import(progress));
  const std::string library = ReadFile(box.library());
  if (c.criterion == nullptr) {
    EXPECT_EQ(job.Results().invalidCount, 1);
    EXPECT_EQ(library, Library({}));
    EXPECT_EQ(observer.seen, std::vector<std::string>{"M left out " + std::to_string(c.missing)});
  } else {
    EXPECT_EQ(job.Results().invalidCount, 0);
    EXPECT_EQ(library.substr(Library({}).size(), 54), Row("M", c.criterion) + "|");
    EXPECT_EQ(observer.seen, std::vector<std::string>{"M added 0"});
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, ClassifyTest, ::testing::ValuesIn(kClassifyCases),
                         [](const auto& param) { return std::string(param.param.label); });

TEST_F(MaterialConverterTest, ImportOfAnUnreadableSourceTouchesNothing) {
  std::filesystem::create_directories(box.libraryFolder());
  // Absent: the appender would create it.
  MaterialConverter job = JobWithLibraryGone(Source(box.root() + "/missing.sldmat"), box.library());
  EXPECT_FALSE(job.Import(progress));
  EXPECT_FALSE(Exists(box.library()));
  EXPECT_TRUE(progress.positions.empty());
  EXPECT_FALSE(job.Results().libraryWriteFailed);

  MaterialConverter tiny = JobWithLibraryGone(Source(box.WriteSource("tiny.sldmat", "<m")), box.library());
  EXPECT_FALSE(tiny.Import(progress));
  EXPECT_FALSE(Exists(box.library()));
}

TEST_F(MaterialConverterTest, FileWithoutMaterialsImportsNothing) {
  box.CreateLibrary(Library({kA}));
  MaterialConverter job(Source(box.WriteSource("none.sldmat", "<?xml version=\"1.0\"?>\n<materials>\n</materials>\n")));
  EXPECT_TRUE(job.Import(progress));
  EXPECT_EQ(ReadFile(box.library()), Library({kA}));
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 70}));
  EXPECT_EQ(job.Results().invalidCount, 0);
}

// A valid material that cannot be written makes the stage fail, so the run cannot end in "Done.";
// one that is invalid anyway needs no library.
TEST_F(MaterialConverterTest, LibraryNotOpenForAppendingFailsOnlyForValidMaterials) {
  box.CreateLibrary(Library({}));
  const std::string valid = Element("V", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}});
  const std::string invalid = Element("I", {{"EX", "2e11"}});
  struct Case {
    std::string file;
    bool result;
  } cases[] = {{invalid + valid + invalid, false}, {invalid + invalid, true}};
  for (const Case& c : cases) {
    testenv::FaultyEnv env;
    env.failOpenForAppend = true;
    MaterialConverter job(Source(box.WriteSource("src.sldmat", c.file)), {.env = &env});
    EXPECT_EQ(job.Import(progress), c.result);
    EXPECT_EQ(job.Results().libraryWriteFailed, !c.result);
    EXPECT_EQ(job.Results().invalidCount, 2) << "the scan runs in full";
  }
  EXPECT_EQ(ReadFile(box.library()), Library({}));
}

// A library the commit could not replace fails the import before it reads a material, so that no
// row is appended that could not be deduplicated afterwards.
TEST_F(MaterialConverterTest, LibraryThatCannotBeReplacedFailsBeforeTheScan) {
  MaterialConverter job = JobWithLibraryGone(Source(box.WriteSource("src.sldmat", Element("V", {{"EX", "2e11"}}))),
                                             box.root() + "/no folder/materials.txt", {}, box.root() + "/no folder");
  EXPECT_FALSE(job.Import(progress));
  EXPECT_TRUE(job.Results().libraryWriteFailed);
  EXPECT_EQ(job.Results().invalidCount, 0);
  EXPECT_TRUE(progress.positions.empty());
  EXPECT_TRUE(ListFolder(box.work()).empty());
}

TEST_F(MaterialConverterTest, ImportOnAFullDiskFailsAndLeavesNoPartialRow) {
  testfiles::SmallFileSystem disk(box.libraryFolder(), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "needs a tmpfs to fill: " << disk.Problem();
  std::string library = Library({});
  library += std::string(4096 - 60 - library.size() - 2, 'r') + "\r\n";
  box.CreateLibrary(library);
  disk.Fill();
  const std::string valid = Element("V", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}});
  MaterialConverter job(Source(box.WriteSource("src.sldmat", valid + valid)));
  EXPECT_FALSE(job.Import(progress));
  EXPECT_TRUE(job.Results().libraryWriteFailed);
  EXPECT_EQ(ReadFile(box.library()), library);
}

}  // namespace

namespace {

// --- Outcomes, duplicate forecast and dry run ---

// Valid materials whose keys meet the rows of the duplicate-removal cases (Steel A and B are there,
// Steel A twice here), and one left out between them.
const std::string kOutcomeSource = Element("Steel A", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}}) +
                                   Element("No ratio", {{"EX", "2e11"}, {"DENS", "7.8"}}) +
                                   Element("Steel D", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}}) +
                                   Element("Steel A", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}}) +
                                   Element("Steel B", {{"EX", "1e11"}, {"NUXY", "0.3"}, {"DENS", "7.8"}});

class ForecastTest : public MaterialConverterTest, public ::testing::WithParamInterface<DedupCase> {
 protected:
  struct Result {
    std::vector<std::string> seen;
    int invalid = 0;
    int duplicates = 0;
    // The counts a log line may show: appended, new rows dropped, library rows after the run.
    std::vector<int> counts;
  };

  // Import and duplicate removal (and, for a real run, the commit) of kOutcomeSource.
  Result Convert(bool dryRun) {
    RecordingObserver observer;
    MaterialConverter job(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)),
                          {.dryRun = dryRun, .observer = &observer});
    EXPECT_TRUE(job.Import(progress));
    EXPECT_TRUE(job.RemoveDuplicates(progress));
    EXPECT_TRUE(job.Commit());
    EXPECT_TRUE(job.ForecastMade());
    if (!dryRun) {
      EXPECT_TRUE(job.Results().forecastConfirmed) << "duplicate removal dropped what was foretold";
    }
    const ConverterResults& found = job.Results();
    return {observer.seen,
            found.invalidCount,
            found.duplicateCount,
            {found.appendedCount, found.newRowsDropped, found.libraryRows}};
  }
};

// Rows after the five header lines of a library as the commit wrote it (every line ended).
int RowsAfterHeader(const std::string& library) {
  const auto lines = static_cast<int>(std::count(library.begin(), library.end(), '\n'));
  return lines > 5 ? lines - 5 : 0;
}

// Whatever the library's shape (short, without a final line end, LF only, empty lines, rows equal
// to header lines), the dry run counts what the real conversion then removes, and both tell each
// element the same outcome.
TEST_P(ForecastTest, DryRunCountsWhatTheConversionThenRemovesAndChangesNothing) {
  const DedupCase& c = GetParam();
  box.CreateLibrary(c.library);
  progress.positions.clear();
  const Result dry = Convert(true);
  EXPECT_EQ(ReadFile(box.library()), c.library);
  EXPECT_EQ(ListFolder(box.work()), std::vector<std::string>{}) << "no scratch file";
  EXPECT_EQ(ListFolder(box.libraryFolder()), std::vector<std::string>{"materials.txt"});
  EXPECT_EQ(progress.positions, (std::vector<int>{20, 70, 80}));

  const Result real = Convert(false);
  EXPECT_EQ(dry.seen, real.seen);
  EXPECT_EQ(dry.invalid, real.invalid);
  EXPECT_EQ(dry.duplicates, real.duplicates);
  EXPECT_EQ(dry.counts, real.counts);
  EXPECT_EQ(real.counts.back(), RowsAfterHeader(ReadFile(box.library())));
  EXPECT_EQ(real.seen.size(), 5u);
  EXPECT_EQ(real.seen[1], "No ratio left out 16");
}

INSTANTIATE_TEST_SUITE_P(Cases, ForecastTest, ::testing::ValuesIn(kDedupCases),
                         [](const auto& param) { return std::string(param.param.label); });

// A series of dry runs into one library (the forecast carried from run to run) counts, run by run,
// what the conversions then count.
TEST_F(MaterialConverterTest, SeriesOfDryRunsCountsAsTheConversionsThen) {
  box.CreateLibrary(Library({kB}));
  const ON_wString source = Source(box.WriteSource("outcomes.sldmat", kOutcomeSource));
  // Two runs of the source, each one's counts a log line may show.
  const auto twoRuns = [&](bool dryRun, DuplicateForecast* carried) {
    std::vector<std::vector<int>> counts;
    for (int run = 0; run < 2; ++run) {
      MaterialConverter job(source, {.dryRun = dryRun, .carriedForecast = carried});
      EXPECT_TRUE(job.Import(progress));
      EXPECT_TRUE(job.RemoveDuplicates(progress));
      EXPECT_TRUE(job.Commit());
      const ConverterResults& found = job.Results();
      counts.push_back({found.appendedCount, found.duplicateCount, found.newRowsDropped, found.libraryRows});
    }
    return counts;
  };
  std::vector<std::vector<int>> dry;
  {
    // Gone before the conversions: it may hold the library open, which Windows' rename refuses.
    DuplicateForecast carried;
    dry = twoRuns(true, &carried);
  }
  const std::vector<std::vector<int>> real = twoRuns(false, nullptr);
  EXPECT_EQ(dry, real);
  EXPECT_EQ(real.back().back(), RowsAfterHeader(ReadFile(box.library())));
}

TEST_F(MaterialConverterTest, OutcomesNameTheRowsThatDuplicateRemovalDrops) {
  box.CreateLibrary(Library({kB}));
  RecordingObserver observer;
  MaterialConverter job(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)), {.observer = &observer});
  ASSERT_TRUE(job.Import(progress));
  EXPECT_EQ(observer.seen, (std::vector<std::string>{"Steel A added 0", "No ratio left out 16", "Steel D added 0",
                                                     "Steel A duplicate 0", "Steel B clash 0"}));
  ASSERT_TRUE(job.RemoveDuplicates(progress));
  EXPECT_EQ(job.Results().duplicateCount, 2);
  EXPECT_EQ(job.Results().newRowsDropped, 2);
  EXPECT_TRUE(job.Results().forecastConfirmed);
}

// A library of many hundred rows, its own duplicates among them, read for the forecast: the rows a
// material repeats lie far into it and are read back from there, so each verdict and count holds.
TEST_F(MaterialConverterTest, ForecastFindsKeptRowsFarIntoALargeLibrary) {
  // The rows the import writes for the source's valid elements, appended after kB.
  box.CreateLibrary(Library({kB}));
  {
    MaterialConverter job(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)));
    ASSERT_TRUE(job.Import(progress));
  }
  std::vector<std::string> written;
  {
    std::istringstream lines(ReadFile(box.library()).substr(Library({kB}).size()));
    for (std::string line; std::getline(lines, line);) written.push_back(line.substr(0, line.size() - 1));
  }
  ASSERT_EQ(written.size(), 4u);  // Steel A, Steel D, Steel A again, Steel B
  std::vector<std::string> rows;
  int ownDuplicates = 0;
  for (int i = 0; i < 1200; ++i) {
    if (i == 300) rows.push_back(written[1]);  // Steel D
    if (i == 700) rows.push_back(written[0]);  // Steel A
    if (i == 1100) rows.push_back(kB);
    if (i % 10 == 9) {
      rows.push_back(Row("Filler " + std::to_string(i - 5), "other|"));
      ++ownDuplicates;
    } else {
      rows.push_back(Row("Filler " + std::to_string(i), "x|"));
    }
  }
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "conversion");
    box.CreateLibrary(Library(rows));
    RecordingObserver observer;
    MaterialConverter job(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)),
                          {.dryRun = dryRun, .observer = &observer});
    ASSERT_TRUE(job.Import(progress));
    EXPECT_EQ(observer.seen,
              (std::vector<std::string>{"Steel A duplicate 0", "No ratio left out 16", "Steel D duplicate 0",
                                        "Steel A duplicate 0", "Steel B clash 0"}));
    ASSERT_TRUE(job.RemoveDuplicates(progress));
    EXPECT_EQ(job.Results().duplicateCount, ownDuplicates + 4);
    if (!dryRun) {
      EXPECT_TRUE(job.Results().forecastConfirmed);
    }
  }
}

// A kept line longer than a row is read back in several pieces, each from where the last ended,
// whether a line end follows it or the file ends there.
TEST_F(MaterialConverterTest, ForecastReadsBackAKeptLineLongerThanARow) {
  const std::string longLine = Row("Steel L", std::string(9000, 'w') + "|end");
  for (const bool last : {false, true}) {
    SCOPED_TRACE(last ? "the library's last line, without its line end" : "a line inside the library");
    std::string library = Library({Row("Steel K", "k|"), longLine});
    if (last) {
      library.resize(library.size() - 2);
    } else {
      library += CrLfLines({Row("Steel M", "m|")});
    }
    box.CreateLibrary(library);
    DuplicateForecast forecast;
    ASSERT_TRUE(forecast.ReadLibrary(box.library(), platform::Env::Default(), true));
    std::string kept;
    bool keptInLibrary = false;
    EXPECT_EQ(forecast.AddRow(Row("Steel L", "other|") + "\r\n", &kept, &keptInLibrary),
              DuplicateForecast::Verdict::Clash);
    EXPECT_EQ(kept, longLine);
    EXPECT_TRUE(keptInLibrary);
  }
}

// Another program that changes the library between the import and duplicate removal makes the
// outcomes told unconfirmed, however the counts come out.
TEST_F(MaterialConverterTest, LibraryChangedAfterTheImportLeavesTheOutcomesUnconfirmed) {
  struct Case {
    const char* what;
    std::function<std::string(const std::string&)> change;
  };
  const Case cases[] = {
      {"a row appended", [](const std::string& text) { return text + kC + "\r\n"; }},
      {"a new row replaced by an older key, same number of lines",
       [](const std::string& text) {
         std::string changed = text;
         const std::size_t at = changed.find("Steel D");
         changed.replace(at, 7, "Steel B");
         return changed;
       }},
      {"the last new row removed", [](const std::string& text) { return text.substr(0, text.rfind("Steel B")); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(Library({kB}));
    RecordingObserver observer;
    MaterialConverter job(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)), {.observer = &observer});
    ASSERT_TRUE(job.Import(progress));
    WriteFile(box.library(), c.change(ReadFile(box.library())));
    ASSERT_TRUE(job.RemoveDuplicates(progress));
    EXPECT_FALSE(job.Results().forecastConfirmed);
  }
}

TEST_F(MaterialConverterTest, DryRunOfAnUnreadableLibraryFailsDuplicateRemoval) {
  box.CreateLibrary(Library({kA}));
  MaterialConverter job = JobWithLibraryGone(Source(box.WriteSource("outcomes.sldmat", kOutcomeSource)),
                                             box.root() + "/gone.txt", {.dryRun = true});
  ASSERT_TRUE(job.Import(progress));
  EXPECT_FALSE(job.ForecastMade());
  EXPECT_FALSE(job.RemoveDuplicates(progress));
  EXPECT_FALSE(Exists(box.root() + "/gone.txt"));
}

TEST_F(MaterialConverterTest, ForcedDensityUnitAndDenseRows) {
  box.CreateLibrary(Library({}));
  const std::string source =
      box.WriteSource("dense.sldmat", Element("Light", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "30"}}) +
                                          Element("Heavy", {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", "30.001"}}) +
                                          Element("No ratio", {{"EX", "2e11"}, {"DENS", "7850"}}));
  struct Case {
    const char* unit;
    int dense;
    const char* heavyDensity;
  };
  for (const Case& c : {Case{"g/cm3", 1, "30001       "}, Case{"kg/m3", 0, "30.001      "}}) {
    box.CreateLibrary(Library({}));
    MaterialConverter job(Source(source), {.reader = {.densityUnit = c.unit}});
    ASSERT_TRUE(job.Import(progress));
    EXPECT_EQ(job.Results().denseRowCount, c.dense)
        << "30,000 kg/m3 itself is not above the limit; invalid rows never count";
    EXPECT_NE(ReadFile(box.library()).find(Row("Heavy", "Unspecified |") + c.heavyDensity), std::string::npos)
        << ReadFile(box.library());
  }
}

}  // namespace

namespace {

// --- The density unit decided from the file ---

// Densities as the rows hold them, in order.
std::vector<std::string> DensityFields(const std::string& library) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  for (int line = 0; at < library.size(); ++line, at = library.find('\n', at) + 1) {
    if (line >= 5) fields.push_back(library.substr(at + 41 + 13, 12));
  }
  return fields;
}

// What the observer hears about the unit, before the first material.
class UnitObserver : public ImportObserver {
 public:
  void OnMaterial(const KV_MaterialProperties&, ImportOutcome, unsigned, const KV_MaterialProperties*) override {
    ++materials;
  }
  void OnDensityUnit(const char* unit) override {
    units.push_back(unit);
    materialsBeforeUnit = materials;
  }
  std::vector<std::string> units;
  int materials = 0;
  int materialsBeforeUnit = -1;
};

TEST_F(MaterialConverterTest, AutomaticUnitReadsEachFileAsItsValuesSay) {
  const auto valid = [](const std::string& name, const std::string& density) {
    return Element(name, {{"EX", "2e11"}, {"NUXY", "0.3"}, {"DENS", density}});
  };
  struct Case {
    const char* what;
    std::string source;
    std::string unit;
    std::vector<std::string> densities;
    int dense;
  };
  const Case cases[] = {
      {"kg/m3: steel and air (air has no modulus, but its value counts)",
       valid("Steel", "7858") + Element("Air", {{"DENS", "1.1"}}) + valid("Alu", "2700"),
       "kg/m3",
       {"7858        ", "2700        "},
       0},
      {"g/cm3", valid("Steel", "7.85") + valid("Alu", "2.7"), "g/cm3", {"7850        ", "2700        "}, 0},
      {"mixed, mostly g/cm3: the one kg/m3 value stays dense",
       valid("Steel", "7.85") + valid("Alu", "2700") + valid("Glass", "2.23"),
       "g/cm3",
       {"7850        ", "2.7e+006    ", "2230        "},
       1},
      {"no densities", Element("Nothing", {{"EX", "2e11"}}), "g/cm3", {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    box.CreateLibrary(Library({}));
    UnitObserver observer;
    MaterialConverter job(Source(box.WriteSource("in.sldmat", c.source)), {.observer = &observer});
    ASSERT_TRUE(job.Import(progress));
    EXPECT_EQ(job.Results().densitiesRead.unit, c.unit);
    EXPECT_FALSE(job.Results().densitiesRead.forced);
    EXPECT_EQ(observer.units, std::vector<std::string>{c.unit});
    EXPECT_EQ(observer.materialsBeforeUnit, 0) << "told before the first material";
    EXPECT_EQ(DensityFields(ReadFile(box.library())), c.densities);
    EXPECT_EQ(job.Results().denseRowCount, c.dense);
  }
}

// --- Repair of densities stored 1000 times too large ---

// Lines of a library that has taken earlier versions' imports of kg/m3 files, and what the repair
// makes of each.
struct RepairLine {
  std::string before;
  std::string after;  // empty: unchanged
};

const RepairLine kRepairLines[] = {
    {testrows::Row({"Plain Carbon Steel", "VonMises", "7800", "2.1e+011", "0.28", "2.20594e+008", "3.99826e+008"}), ""},
    {testrows::Row(
         {"AISI 304", "VonMises", "8e+006", "1.9e+011", "0.29", "2.06807e+008", "5.17017e+008", "5.17017e+008"}),
     testrows::Row(
         {"AISI 304", "VonMises", "8000", "1.9e+011", "0.29", "2.06807e+008", "5.17017e+008", "5.17017e+008"})},
    // 30,000 itself is not above the limit.
    {testrows::Row({"At the limit", "Unspecified", "30000", "2e+011", "0.3"}), ""},
    {testrows::Row({"Just above", "Unspecified", "30001", "2e+011", "0.3"}),
     testrows::Row({"Just above", "Unspecified", "30.001", "2e+011", "0.3"})},
    // A hand-written line, even with a big number and bars, is no row.
    {"Air 1.1 kg/m3, steel 7858000 (checked by hand)", ""},
    {"Note | VonMises | 7858000 | see above |", ""},
    {testrows::Row({"Typed density", "VonMises", "7858000 kg", "2e+011", "0.3"}), ""},
    // A density field wider than 12 characters: only it changes, to the row format's width.
    {testrows::Row({"Hand-padded", "VonMises", "7858000.000000  ", "2.1e+011", "0.28"}),
     testrows::Row({"Hand-padded", "VonMises", "7858", "2.1e+011", "0.28"})},
    // A name wider than 40 characters, holding a bar: found from the row's end.
    {testrows::Row({std::string(45, 'N') + "|x", "VonMises", "1.23457e+007", "2.1e+011", "0.28"}),
     testrows::Row({std::string(45, 'N') + "|x", "VonMises", "12345.7", "2.1e+011", "0.28"})},
    {testrows::Row({"Osmium", "Unspecified", "22590", "5.6e+011", "0.25"}), ""},
};

class RecordingRepairs : public DensityRepairObserver {
 public:
  void OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) override {
    seen.push_back(std::string(name) + "," + std::string(oldDensity) + "," + std::string(newDensity));
  }
  void OnSkippedRow(std::string_view name, std::string_view density, std::string_view reason) override {
    skipped.push_back(std::string(name) + "," + std::string(density) + "," + std::string(reason));
  }
  std::vector<std::string> seen;
  std::vector<std::string> skipped;
};

// Rows as the first release wrote them (eight fields), spelt byte for byte: the repair must keep
// repairing them whatever columns the writer has today. A density too large for a number stays as
// it is (divided it would be written "inf") and is named; spaces after the last bar are no reason
// to skip a row.
TEST_F(MaterialConverterTest, RepairOnLiteralEightFieldRows) {
  const std::vector<std::string> before = {
      "Plain Carbon Steel                      |VonMises    |7.8e+006    |2.1e+011    |0.28        |"
      "2.20594e+008|3.99826e+008|0           |",
      "Overflowed                              |Unspecified |1e999       |2e+011      |0.3         |0           |"
      "0           |0           |",
      "Trailing spaces                         |CoulombMohr |7.15e+006   |6.6e+010    |0.26        |0           |"
      "1.5e+008    |5.7e+008    |   ",
  };
  const std::vector<std::string> after = {
      "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
      "2.20594e+008|3.99826e+008|0           |",
      before[1],
      "Trailing spaces                         |CoulombMohr |7150        |6.6e+010    |0.26        |0           |"
      "1.5e+008    |5.7e+008    |   ",
  };
  box.CreateLibrary(Library(before));
  RecordingRepairs repairs;
  MaterialConverter job(ON_wString(), Source(box.library()));
  ASSERT_TRUE(job.RepairDensities(progress, &repairs));
  EXPECT_EQ(job.Results().repairedCount, 2);
  ASSERT_TRUE(job.Commit());
  EXPECT_EQ(ReadFile(box.library()), Library(after));
  EXPECT_EQ(repairs.seen,
            (std::vector<std::string>{"Plain Carbon Steel,7.8e+006,7800", "Trailing spaces,7.15e+006,7150"}));
  EXPECT_EQ(repairs.skipped, std::vector<std::string>{"Overflowed,1e999,not a finite number"});
}

TEST_F(MaterialConverterTest, RepairDividesOnlyTheDenseRowsAndKeepsEveryOtherByte) {
  std::vector<std::string> before;
  std::vector<std::string> after;
  for (const RepairLine& line : kRepairLines) {
    before.push_back(line.before);
    after.push_back(line.after.empty() ? line.before : line.after);
  }
  // A header line with a big number is never a row, even shaped as one.
  std::vector<std::string> header = kHeader;
  header[2] = kRepairLines[1].before;
  const auto library = [&](const std::vector<std::string>& rows) {
    std::vector<std::string> lines = header;
    lines.insert(lines.end(), rows.begin(), rows.end());
    return CrLfLines(lines);
  };
  box.CreateLibrary(library(before));

  RecordingRepairs repairs;
  MaterialConverter job(ON_wString(), Source(box.library()));
  ASSERT_TRUE(job.RepairDensities(progress, &repairs));
  EXPECT_EQ(job.Results().repairedCount, 4);
  EXPECT_EQ(ReadFile(box.library()), library(before)) << "nothing changes before the commit";
  EXPECT_TRUE(repairs.seen.empty()) << "rows are told once they are in the library";
  ASSERT_TRUE(job.Commit());
  EXPECT_EQ(repairs.seen, (std::vector<std::string>{"AISI 304,8e+006,8000", "Just above,30001,30.001",
                                                    "Hand-padded,7858000.000000,7858",
                                                    std::string(45, 'N') + "|x,1.23457e+007,12345.7"}));
  EXPECT_EQ(ReadFile(box.library()), library(after));
  EXPECT_EQ(progress.positions, std::vector<int>{80});
  EXPECT_TRUE(ListFolder(box.work()).empty()) << "the scratch file is gone after the commit";
}

TEST_F(MaterialConverterTest, RepairWithNothingToRepairOrAsADryRunWritesNothing) {
  const std::string dense = Library({kRepairLines[1].before});
  for (const auto& [text, dryRun, count] :
       {std::tuple{Library({kRepairLines[0].before}), false, 0}, std::tuple{dense, true, 1}}) {
    box.CreateLibrary(text);
    MaterialConverter job(ON_wString(), Source(box.library()), {.dryRun = dryRun});
    ASSERT_TRUE(job.RepairDensities(progress, nullptr));
    EXPECT_EQ(job.Results().repairedCount, count);
    EXPECT_TRUE(job.ScratchPath().IsEmpty());
    EXPECT_TRUE(ListFolder(box.work()).empty());
    EXPECT_EQ(ReadFile(box.library()), text);
  }
}

TEST_F(MaterialConverterTest, RepairThatCannotWriteItsScratchFileFailsAndLeavesNone) {
  box.CreateLibrary(Library({kRepairLines[1].before}));
  testenv::FaultyEnv env;
  env.failScratchWrite = 1;
  MaterialConverter job(ON_wString(), Source(box.library()), {.env = &env});
  EXPECT_FALSE(job.RepairDensities(progress, nullptr));
  EXPECT_TRUE(ListFolder(box.work()).empty());
  EXPECT_EQ(ReadFile(box.library()), Library({kRepairLines[1].before}));
}

}  // namespace
