// Appending rows to the library: creation, the open last line, and a full disk mid-row.
#include "conversion/LibraryAppender.h"

#include <gtest/gtest.h>
#include <sys/xattr.h>

#include <string>

#include "TestFiles.h"
#include "model/KV_MaterialProperties.h"

namespace {

using testfiles::ReadFile;

const std::string kSteelRow =
    "Plain Carbon Steel                      |VonMises    |7800        |2.1e+011    |0.28        |"
    "2.20594e+008|3.99826e+008|0           |\r\n";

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
  }

  testfiles::Sandbox box;
  KV_MaterialProperties steel;
};

TEST_F(LibraryAppenderTest, LastLineOfLibraryDecidesWhetherRowsStartWithALineEnd) {
  struct Case {
    const char* before;
    std::string after;
  } cases[] = {
      {"head\r\n", "head\r\n" + kSteelRow + kSteelRow},
      {"", kSteelRow + kSteelRow},
      // Without a line end the first row would run into the last line; only the first row needs one.
      {"head", "head\r\n" + kSteelRow + kSteelRow},
      {"head\r", "head\r\r\n" + kSteelRow + kSteelRow},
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

// What a process killed in the middle of one row's write leaves: the journal attribute with the size
// before its first row, and part of a row at the end. The next appender cuts only that incomplete
// line, and only past the recorded size.
TEST_F(LibraryAppenderTest, NextAppenderCutsTheRowAKilledAppenderLeftIncomplete) {
  const std::string head = "h1\r\nh2\r\nh3\r\nh4\r\nh5\r\n";
  struct Case {
    const char* name;
    std::string before;
    long long journal;  // -1: no attribute
    std::string after;  // after one more row
  } cases[] = {
      {"partial row after complete ones", head + kSteelRow + kSteelRow.substr(0, 50), 20,
       head + kSteelRow + kSteelRow},
      {"partial row right at the recorded size", head + kSteelRow.substr(0, 70), 20, head + kSteelRow},
      {"row cut between CR and LF", head + kSteelRow.substr(0, kSteelRow.size() - 1), 20, head + kSteelRow},
      {"complete rows only", head + kSteelRow, 20, head + kSteelRow + kSteelRow},
      // An open last line that was there before the rows began is the user's: it is ended, not cut.
      {"open line before the recorded size", "h1\r\nlast", 8, "h1\r\nlast\r\n" + kSteelRow},
      {"no journal: nothing is cut", head + "open", -1, head + "open\r\n" + kSteelRow},
      {"journal past the end (file replaced)", head, 4000, head + kSteelRow},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    box.CreateLibrary(c.before);
    if (c.journal >= 0) {
      const std::string size = std::to_string(c.journal);
      if (setxattr(box.library().c_str(), LibraryAppender::kAppendJournal, size.data(), size.size(), 0) != 0) {
        GTEST_SKIP() << "the file system of " << box.library() << " has no user extended attributes";
      }
    }
    {
      LibraryAppender appender(box.library().c_str());
      ASSERT_TRUE(appender.IsOpen());
      EXPECT_TRUE(appender.AppendRow(steel));
      char value[32];
      EXPECT_GT(getxattr(box.library().c_str(), LibraryAppender::kAppendJournal, value, sizeof value), 0)
          << "rows are being appended: the journal must be there";
    }
    EXPECT_EQ(ReadFile(box.library()), c.after);
    char value[32];
    EXPECT_LT(getxattr(box.library().c_str(), LibraryAppender::kAppendJournal, value, sizeof value), 0)
        << "a finished appender leaves no journal";
  }
}

TEST_F(LibraryAppenderTest, CreatesAMissingLibraryButNotItsFolder) {
  box.CreateLibrary("");
  std::remove(box.library().c_str());
  {
    LibraryAppender appender(box.library().c_str());
    EXPECT_TRUE(appender.AppendRow(steel));
  }
  EXPECT_EQ(ReadFile(box.library()), kSteelRow);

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
