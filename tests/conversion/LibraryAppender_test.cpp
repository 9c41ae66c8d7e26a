// Appending rows to the library: creation, the open last line, and a full disk mid-row.
#include "conversion/LibraryAppender.h"

#include <gtest/gtest.h>

#include <string>

#include "FaultyEnv.h"
#include "TestFiles.h"
#include "conversion/LibraryRow.h"
#include "model/KV_MaterialProperties.h"

namespace {

using testfiles::ReadFile;

class LibraryAppenderTest : public ::testing::Test {
 protected:
  LibraryAppenderTest() {
    steel.name = "Plain Carbon Steel";
    steel.failureCriterion = VonMises;
    steel.density = 7800;
    steel.elasticModulus = 210000000000;
    steel.poissonRatio = 0.28;
    steel.yieldStrength = 220594000;
    steel.tensileStrength = 399826000;
    // The row writer's bytes for it (pinned in LibraryRow_test); here only where the rows go counts.
    AppendLibraryRow(steelRow, steel);
  }

  testfiles::Sandbox box;
  KV_MaterialProperties steel;
  std::string steelRow;
};

TEST_F(LibraryAppenderTest, LastLineOfLibraryDecidesWhetherRowsStartWithALineEnd) {
  struct Case {
    const char* before;
    std::string after;
  } cases[] = {
      {"head\r\n", "head\r\n" + steelRow + steelRow},
      {"", steelRow + steelRow},
      // Without a line end the first row would run into the last line; only the first row needs one.
      {"head", "head\r\n" + steelRow + steelRow},
      {"head\r", "head\r\r\n" + steelRow + steelRow},
  };
  for (const Case& c : cases) {
    box.CreateLibrary(c.before);
    {
      LibraryAppender appender(box.library().c_str());
      ASSERT_TRUE(appender.IsOpen());
      EXPECT_TRUE(appender.AppendRow(steel));
      EXPECT_TRUE(appender.AppendRow(steel));
    }
    EXPECT_EQ(ReadFile(box.library()), c.after) << "library before: " << testing::PrintToString(c.before);
  }
}

TEST_F(LibraryAppenderTest, RowThatCannotBeWrittenStopsTheAppender) {
  box.CreateLibrary("head\r\n");
  testenv::FaultyEnv env;
  env.failRowAppend = 2;
  LibraryAppender appender(box.library().c_str(), env);
  EXPECT_TRUE(appender.AppendRow(steel));
  EXPECT_FALSE(appender.AppendRow(steel));
  EXPECT_TRUE(appender.Failed());
  EXPECT_FALSE(appender.AppendRow(steel));
  EXPECT_EQ(env.rowAppends, 2) << "nothing is tried after a failed row";
  EXPECT_EQ(ReadFile(box.library()), "head\r\n" + steelRow);
}

TEST_F(LibraryAppenderTest, CreatesAMissingLibraryButNotItsFolder) {
  box.CreateLibrary("");
  std::remove(box.library().c_str());
  {
    LibraryAppender appender(box.library().c_str());
    EXPECT_TRUE(appender.AppendRow(steel));
  }
  EXPECT_EQ(ReadFile(box.library()), steelRow);

  LibraryAppender nowhere((box.root() + "/missing/materials.txt").c_str());
  EXPECT_FALSE(nowhere.IsOpen());
  EXPECT_FALSE(nowhere.AppendRow(steel));
  EXPECT_FALSE(testfiles::Exists(box.root() + "/missing"));

  LibraryAppender empty("");
  EXPECT_FALSE(empty.IsOpen());
}

TEST_F(LibraryAppenderTest, FullDiskLeavesNoPartOfARowAndStopsAppending) {
  testfiles::SmallFileSystem disk(box.libraryFolder(), 64 * 1024);
  if (!disk.Mounted()) GTEST_SKIP() << "needs a tmpfs to fill: " << disk.Problem();
  // The library ends 60 bytes short of a page boundary: the row's first 60 bytes fit into its last
  // page, the rest needs a page that the filler has taken, so the write comes back short.
  std::string library = "header\r\n";
  library += std::string(4096 - 60 - library.size() - 2, 'r') + "\r\n";
  box.CreateLibrary(library);
  disk.Fill();

  LibraryAppender appender(box.library().c_str());
  ASSERT_TRUE(appender.IsOpen());
  EXPECT_FALSE(appender.AppendRow(steel));
  EXPECT_TRUE(appender.Failed());
  EXPECT_EQ(ReadFile(box.library()), library);

  // Once a row failed, nothing more is written.
  EXPECT_FALSE(appender.AppendRow(steel));
  EXPECT_EQ(ReadFile(box.library()), library);
}

}  // namespace
