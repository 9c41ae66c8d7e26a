// The library's string: its quoted body line in the tagged text form.
#include "model/KV_String.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

#include "ModelTesting.h"
#include "model/TaggedText.h"

namespace {

using model_testing::Rest;

// Expected output for a string holding "Steel" at depth 0: the opening tag, the version line " 0",
// the quoted text indented two spaces, then the closing tag. The read test appends "next\n" to it
// to see where reading stops.
const char kSteelBlock[] = "<KV_String>\n 0\n  \"Steel\"\n</KV_String>\n";

// Sets the writer's nesting depth for one scope.
class DepthScope {
 public:
  // Saves the global depth before overwriting it, and the destructor puts it back, so a failed
  // expectation inside Written cannot leave a changed depth for later tests.
  explicit DepthScope(int depth) : saved_(nestingDepth) { nestingDepth = depth; }
  ~DepthScope() { nestingDepth = saved_; }

 private:
  int saved_;
};

// Writes s at the given depth and also checks that WriteTagged returns 0 and leaves nestingDepth
// where it found it.
std::string Written(KV_String& s, int depth) {
  const DepthScope scope(depth);
  std::ostringstream out;
  EXPECT_EQ(WriteTagged(out, s), 0);
  EXPECT_EQ(nestingDepth, depth);
  return out.str();
}

TEST(KV_StringTest, SteelAtDepthZeroAndOne) {
  KV_String s;
  s = "Steel";
  EXPECT_EQ(Written(s, 0), kSteelBlock);
  // Tag lines gain two spaces, the body four; the version line keeps exactly one.
  EXPECT_EQ(Written(s, 1), "  <KV_String>\n 0\n    \"Steel\"\n  </KV_String>\n");
}

TEST(KV_StringTest, TextIsWrittenUpToItsFirstNulAndQuotesUnescaped) {
  KV_String s;
  // The length 16 covers the 15 visible characters plus the literal's terminating NUL, so the
  // string holds a NUL at index 8; only the 8 characters before it are written, with the inner
  // quotes as they are.
  s.assign("say \"hi\"\0hidden", 16);
  EXPECT_EQ(Written(s, 0), "<KV_String>\n 0\n  \"say \"hi\"\"\n</KV_String>\n");
}

TEST(KV_StringTest, ReadIntoTakesTheTextAndStopsAfterTheClosingTag) {
  std::istringstream in(std::string(kSteelBlock) + "next\n");
  KV_String s;
  // Preset to 7 to show that ReadInto replaces the version with the stored 0.
  s.version = 7;
  EXPECT_EQ(s.ReadInto(in), 0);
  EXPECT_EQ(s, "Steel");
  EXPECT_EQ(s.version, 0u);
  EXPECT_EQ(Rest(in), "next\n");
}

TEST(KV_StringTest, CopyKeepsVersionAndText) {
  KV_String s;
  s = "Steel";
  s.version = 3;
  const KV_String copy(s);
  EXPECT_EQ(copy.version, 3u);
  EXPECT_EQ(copy, "Steel");
}

struct BodyRow {
  const char* label;
  const char* body;  // what follows the version number
  const char* text;
  int result;
};

const BodyRow kBodies[] = {
    {"quoted", "\n  \"Steel\"\n", "Steel", 0},
    {"empty lines are skipped", "\n\n\n  \"Steel\"\n", "Steel", 0},
    {"no quote: the whole line with its indentation", "\n   Steel\n", "   Steel", 0},
    {"one quote: everything after it", "\n  \"Steel alloy\n", "Steel alloy", 0},
    {"inner quotes between the first and the last", "\n  \"a\"b\"\n", "a\"b", 0},
    {"empty quotes", "\n  \"\"\n", "", 0},
    {"a line of spaces counts as text", "\n   \n  \"Steel\"\n", "   ", 0},
    {"carriage return stays after the closing quote", "\n  \"Steel\"\r\n", "Steel", 0},
    {"no quote and a carriage return", "\n  Steel\r\n", "  Steel\r", 0},
    {"ends right after the line", "\n  \"Steel\"", "Steel", ErrReadFailed},
    {"ends before any text", "\n\n", "", ErrReadFailed},
};

TEST(KV_StringTest, BodyLines) {
  for (const BodyRow& row : kBodies) {
    SCOPED_TRACE(row.label);
    std::istringstream in(std::string("<KV_String>\n 0") + row.body);
    KV_String s;
    // Preset to "old": every row, failing ones too, expects the read text to replace it; for
    // example, "ends before any text" leaves it empty.
    s = "old";
    EXPECT_EQ(s.ReadInto(in), row.result);
    EXPECT_EQ(s, row.text);
  }
}

}  // namespace
