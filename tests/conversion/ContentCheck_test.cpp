// The checksum that tells the scratch file's content from anything another program put there.
#include "conversion/ContentCheck.h"

#include <gtest/gtest.h>

#include <string>

namespace {

ContentChecksum SumInPieces(const std::string& bytes, std::size_t piece) {
  ContentChecksum sum;
  for (std::size_t at = 0; at < bytes.size(); at += piece) sum.Add(std::string_view(bytes).substr(at, piece));
  return sum;
}

TEST(ContentChecksum, SameForAnyCutOfTheStream) {
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += static_cast<char>(i * 7 + i / 13);
  const ContentChecksum whole = SumInPieces(bytes, bytes.size());
  for (std::size_t piece : {1, 3, 7, 8, 9, 64, 999}) {
    SCOPED_TRACE(piece);
    const ContentChecksum cut = SumInPieces(bytes, piece);
    EXPECT_EQ(cut.Length(), bytes.size());
    EXPECT_EQ(cut.Value(), whole.Value());
  }
}

// Content that differs anywhere, or only in length (a zero byte more, a byte in the last, partial
// word), gives another sum.
TEST(ContentChecksum, DiffersForOtherContent) {
  const std::string base = "Steel A                                 |VonMises    |7800        |\r\n";
  const ContentChecksum sum = SumInPieces(base, base.size());
  std::vector<std::string> others = {"", base + std::string(1, '\0'), base.substr(0, base.size() - 1)};
  for (std::size_t i = 0; i < base.size(); ++i) {
    std::string changed = base;
    changed[i] ^= 0x20;
    others.push_back(changed);
  }
  for (const std::string& other : others) {
    EXPECT_FALSE(SumInPieces(other, 5) == sum) << other;
  }
}

}  // namespace
