// Whole logs that tests compare live in golden files (tests/<area>/data/logs/<name>.txt), so that a
// line the run adds is one run of scripts/regenerate-expected.sh, not an edit of every test that
// spells a log. With VELTRANA_REGENERATE_GOLDEN=1 in the environment a comparison writes the file
// instead (and still fails when one run of the tests gives the same name two texts).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace testgolden {

// {placeholder, text}: each occurrence of text in a log (a run's temporary path) stands in the
// golden file as its placeholder, so the file holds no path of one run.
using Placeholders = std::vector<std::pair<std::string, std::string>>;

// Compares text, its placeholders put in, with the file at path, byte for byte (line ends
// included); or writes the file when regenerating.
::testing::AssertionResult MatchesFile(std::string_view text, const std::string& path,
                                       const Placeholders& placeholders = {});

// What a test expects of a whole log: spelled out (a failure's log, short and its own) or the name
// of a golden file (a run that ends in "Done.").
struct ExpectedLog {
  ExpectedLog(std::string whole) : text(std::move(whole)) {}  // NOLINT: a spelled log reads as a string
  ExpectedLog(const char* whole) : text(whole) {}             // NOLINT
  static ExpectedLog Golden(std::string name) {
    ExpectedLog log("");
    log.golden = std::move(name);
    return log;
  }
  std::string text;
  std::string golden;  // empty: compare with text
};

#ifdef VELTRANA_TEST_DATA
// The golden file of that name in this test area's data.
inline std::string GoldenPath(const std::string& name) {
  return std::string(VELTRANA_TEST_DATA) + "/logs/" + name + ".txt";
}

// EXPECT_TRUE(testgolden::MatchesGolden(log, "steel-twice")) fails at the caller's line.
inline ::testing::AssertionResult MatchesGolden(std::string_view text, const std::string& name,
                                                const Placeholders& placeholders = {}) {
  return MatchesFile(text, GoldenPath(name), placeholders);
}

inline ::testing::AssertionResult MatchesLog(std::string_view text, const ExpectedLog& expected,
                                             const Placeholders& placeholders = {}) {
  if (!expected.golden.empty()) return MatchesGolden(text, expected.golden, placeholders);
  if (text == expected.text) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the log:\n" << text << "\nexpected:\n" << expected.text;
}
#endif

}  // namespace testgolden
