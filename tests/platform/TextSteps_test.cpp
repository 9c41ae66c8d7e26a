// The text steps: the processor's form and the plain one each agree with a unit-at-a-time loop, at
// every length around the sixteen-byte step, with the unit that decides at every place, in bytes
// and in both UTF-16 byte orders, from an address that is not aligned.
#include "platform/TextSteps.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace {

using platform::TextUnits;

constexpr std::size_t kMaxUnits = 40;

// Units stored as the kind says, one byte into the buffer so that no load is aligned.
struct Stored {
  std::vector<unsigned char> buffer;
  const unsigned char* p;
};
Stored Store(TextUnits kind, const std::vector<unsigned>& units) {
  Stored s;
  s.buffer.push_back(0xEE);
  for (const unsigned u : units) {
    if (kind == TextUnits::Byte) {
      s.buffer.push_back(static_cast<unsigned char>(u));
    } else if (kind == TextUnits::Utf16Le) {
      s.buffer.push_back(static_cast<unsigned char>(u & 0xFF));
      s.buffer.push_back(static_cast<unsigned char>(u >> 8));
    } else {
      s.buffer.push_back(static_cast<unsigned char>(u >> 8));
      s.buffer.push_back(static_cast<unsigned char>(u & 0xFF));
    }
  }
  // A step that read past the units would see these and give another answer.
  for (int i = 0; i < 32; ++i) s.buffer.push_back(i % 2 ? 0x20 : 0x00);
  s.p = s.buffer.data() + 1;
  return s;
}

std::string KindName(TextUnits kind) {
  return kind == TextUnits::Byte ? "bytes" : kind == TextUnits::Utf16Le ? "UTF-16 LE" : "UTF-16 BE";
}

template <TextUnits kUnits>
void CheckLeadingSeparators() {
  // Separators mixed as indentation comes, and units that are not one though a byte of them is.
  const unsigned separators[] = {' ', '\t', '<', '>'};
  std::vector<unsigned> others = {'a', 0, 0x80, 0xFF, '\n', '\r', '=', 0x1F, 0x21};
  if (kUnits != TextUnits::Byte) others.insert(others.end(), {0x2000, 0x0120, 0x0920, 0x3C3C, 0xFF20, 0x203E});
  for (std::size_t length = 0; length <= kMaxUnits; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {  // at == length: separators to the end
      for (const unsigned other : others) {
        std::vector<unsigned> units(length);
        for (std::size_t i = 0; i < length; ++i) units[i] = i % 5 == 4 ? separators[i / 5 % 4] : ' ';
        if (at < length) units[at] = other;
        const Stored s = Store(kUnits, units);
        for (std::size_t from = 0; from <= length && from <= 3; ++from) {
          std::size_t expected = 0;
          while (from + expected < length && platform::IsLeadingSeparator(units[from + expected])) ++expected;
          ASSERT_EQ(platform::LeadingSeparators<kUnits>(s.p, from, length), expected)
              << KindName(kUnits) << ", length " << length << ", " << other << " at " << at << ", from " << from;
          ASSERT_EQ(platform::LeadingSeparatorsPlain<kUnits>(s.p, from, length), expected)
              << KindName(kUnits) << ", length " << length << ", " << other << " at " << at << ", from " << from;
        }
      }
    }
  }
}

TEST(TextSteps, LeadingSeparatorsCountUpToTheFirstOtherUnit) {
  CheckLeadingSeparators<TextUnits::Byte>();
  CheckLeadingSeparators<TextUnits::Utf16Le>();
  CheckLeadingSeparators<TextUnits::Utf16Be>();
}

TEST(TextSteps, NotAsciiBytesFindsAZeroOrAHighByteAnywhere) {
  for (std::size_t length = 0; length <= kMaxUnits; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {  // at == length: ASCII throughout
      for (const unsigned bad : {0x00u, 0x80u, 0xC3u, 0xFFu}) {
        std::vector<unsigned> units(length);
        for (std::size_t i = 0; i < length; ++i) units[i] = 0x01 + (i * 37) % 0x7F;  // 0x01 to 0x7F
        if (at < length) units[at] = bad;
        const Stored s = Store(TextUnits::Byte, units);
        const bool expected = at < length;
        EXPECT_EQ(platform::NotAsciiBytes(s.p, length) != 0, expected)
            << "length " << length << ", " << bad << " at " << at;
        EXPECT_EQ(platform::NotAsciiBytesPlain(s.p, length) != 0, expected)
            << "length " << length << ", " << bad << " at " << at;
      }
    }
  }
}

template <TextUnits kUnits>
void CheckNarrowUtf16() {
  // Zero, above ASCII in the low byte, in the high byte alone, and a high byte over an ASCII or a
  // zero low byte (what a byte order mixed up would let through).
  const unsigned bads[] = {0x0000, 0x0080, 0x00FF, 0x0100, 0x0141, 0x7F00, 0x8000, 0xFF7F, 0xFFFF, 0x2000};
  for (std::size_t length = 0; length <= kMaxUnits; ++length) {
    for (std::size_t at = 0; at <= length; ++at) {  // at == length: ASCII throughout
      for (const unsigned bad : bads) {
        std::vector<unsigned> units(length);
        for (std::size_t i = 0; i < length; ++i) units[i] = 0x01 + (i * 37) % 0x7F;
        if (at < length) units[at] = bad;
        const Stored s = Store(kUnits, units);
        const bool expected = at < length;
        std::string native(length, '?'), plain(length, '?');
        const unsigned nativeOther = platform::NarrowUtf16<kUnits>(s.p, length, native.data());
        const unsigned plainOther = platform::NarrowUtf16Plain<kUnits>(s.p, length, plain.data());
        ASSERT_EQ(nativeOther != 0, expected)
            << KindName(kUnits) << ", length " << length << ", " << bad << " at " << at;
        ASSERT_EQ(plainOther != 0, expected)
            << KindName(kUnits) << ", length " << length << ", " << bad << " at " << at;
        if (expected) continue;
        std::string text;
        for (const unsigned u : units) text.push_back(static_cast<char>(u));
        ASSERT_EQ(native, text) << KindName(kUnits) << ", length " << length;
        ASSERT_EQ(plain, text) << KindName(kUnits) << ", length " << length;
      }
    }
  }
}

TEST(TextSteps, NarrowUtf16KeepsAsciiAndFindsEveryOtherUnit) {
  CheckNarrowUtf16<TextUnits::Utf16Le>();
  CheckNarrowUtf16<TextUnits::Utf16Be>();
}

}  // namespace
