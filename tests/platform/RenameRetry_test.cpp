// The Windows commit's rename policy, run on every host: the cases (a system without the rename by
// handle, a library another program holds for a moment) cannot be made under Wine.
#include "platform/RenameRetry.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using platform::RenameAnswer;

struct RenameCase {
  const char* name;
  std::vector<RenameAnswer> byHandle;  // answers in turn; the last repeats
  std::vector<RenameAnswer> byName;
  bool done;
  std::string calls;  // h: by handle, n: by name, p: pause
};

class RenameRetryTest : public ::testing::TestWithParam<RenameCase> {};

TEST_P(RenameRetryTest, TriesInOrderAndGivesUpWhenItShould) {
  const RenameCase& c = GetParam();
  std::string calls;
  std::size_t h = 0, n = 0;
  const auto next = [](const std::vector<RenameAnswer>& answers, std::size_t& i) {
    return answers.empty() ? RenameAnswer::Failed : answers[std::min(i++, answers.size() - 1)];
  };
  const bool done = platform::RenameWithRetries(
      [&] {
        calls += 'h';
        return next(c.byHandle, h);
      },
      [&] {
        calls += 'n';
        return next(c.byName, n);
      },
      [&] { calls += 'p'; }, 4);
  EXPECT_EQ(done, c.done);
  EXPECT_EQ(calls, c.calls);
}

constexpr auto Done = RenameAnswer::Done;
constexpr auto Unsupported = RenameAnswer::Unsupported;
constexpr auto Busy = RenameAnswer::Busy;
constexpr auto Failed = RenameAnswer::Failed;

const RenameCase kCases[] = {
    {"ByHandleAtOnce", {Done}, {}, true, "h"},
    // Windows before 10 1607, FAT, Wine: error 87 once, then only the rename by name.
    {"UnsupportedFallsBackToTheName", {Unsupported}, {Done}, true, "hn"},
    {"UnsupportedThenBusyRetriesOnlyTheName", {Unsupported}, {Busy, Busy, Done}, true, "hnpnpn"},
    // A library held for a moment (an indexer, the product saving it).
    {"BusyByHandleRetriesTheHandle", {Busy, Done}, {}, true, "hph"},
    {"BusyThroughoutGivesUpAfterEveryAttempt", {Busy}, {}, false, "hphphph"},
    {"BusyByNameThroughoutGivesUp", {Unsupported}, {Busy}, false, "hnpnpnpn"},
    // A full disk, a lost share: no retry helps, and no fallback either.
    {"OtherErrorByHandleStops", {Failed}, {Done}, false, "h"},
    {"OtherErrorByNameStops", {Unsupported}, {Failed}, false, "hn"},
    {"UnsupportedByNameToo", {Unsupported}, {Unsupported}, false, "hn"},
};

INSTANTIATE_TEST_SUITE_P(Cases, RenameRetryTest, ::testing::ValuesIn(kCases),
                         [](const auto& test) { return std::string(test.param.name); });

}  // namespace
