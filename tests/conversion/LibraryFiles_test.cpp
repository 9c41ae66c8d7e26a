// The names a report must keep off: a conversion's scratch names, as the report guard and the
// scratch file's creation must agree on them.
#include "conversion/LibraryFiles.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/Env.h"

namespace {

TEST(LibraryFilesTest, EveryNameTheScratchFileTakesIsKnownAsOne) {
  for (int attempt : {0, 1, 9, 10, 999, 1000}) {
    EXPECT_TRUE(IsScratchName(ScratchName(attempt))) << ScratchName(attempt);
  }
}

TEST(LibraryFilesTest, ScratchNamesAndTheirNearMisses) {
  struct Case {
    const char* name;
    bool scratch;
  } const cases[] = {
      {"temp.txt", true},
      {"temp-1.txt", true},
      {"temp-0042.txt", true},
      {"temp-.txt", false},
      {"temp-1a.txt", false},
      {"temp-1.txt.bak", false},
      {"temp1.txt", false},
      {"xtemp.txt", false},
      {"temp.txt ", false},
      {"temp", false},
      {"", false},
      {"temp--1.txt", false},
      {"TEMP.TXT", platform::kNamesIgnoreCase},
      {"Temp-3.Txt", platform::kNamesIgnoreCase},
  };
  for (const Case& c : cases) EXPECT_EQ(IsScratchName(c.name), c.scratch) << '"' << c.name << '"';
}

}  // namespace
