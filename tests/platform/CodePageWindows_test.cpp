// The ANSI code page on Windows: MultiByteToWideChar with CP_ACP, strict.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "platform/CodePage.h"

namespace {

std::u16string Convert(const std::string& bytes) {
  char16_t out[32] = {};
  return std::u16string(out, platform::AnsiToWide(bytes.data(), bytes.size(), out, bytes.size()));
}

// Western European Windows and Wine's default: every byte is defined.
TEST(CodePageWindows, Windows1252RunsAndBytes) {
  if (GetACP() != 1252) GTEST_SKIP() << "the ANSI code page here is " << GetACP();
  EXPECT_EQ(Convert("Gr\xF6\xDF"
                    "e \x80\r\n"),
            u"Gr\u00F6\u00DFe \u20AC\r\n");
  // UTF-8 is not this code page: its bytes come out one by one.
  EXPECT_EQ(Convert("\xC3\xA4"), u"\u00C3\u00A4");
  EXPECT_EQ(Convert(std::string("a\0b", 3)), std::u16string(u"a\0b", 3));

  const struct {
    unsigned char byte;
    char16_t unit;
  } bytes[] = {{'A', u'A'}, {0x80, u'\u20AC'}, {0x9F, u'\u0178'}, {0xE4, u'\u00E4'}, {0xFF, u'\u00FF'}};
  for (const auto& c : bytes) {
    char16_t unit = 0;
    ASSERT_TRUE(platform::AnsiByteToWide(c.byte, unit)) << int(c.byte);
    EXPECT_EQ(unit, c.unit) << int(c.byte);
  }
}

TEST(CodePageWindows, FailsWithoutRoomOrInput) {
  char16_t out[2] = {};
  EXPECT_EQ(platform::AnsiToWide("abc", 3, out, 2), 0u);
  EXPECT_EQ(platform::AnsiToWide("", 0, out, 2), 0u);
  EXPECT_EQ(platform::AnsiToWide(nullptr, 1, out, 2), 0u);
}

}  // namespace
