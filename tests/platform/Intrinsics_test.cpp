// The wide product: the compiler's own form and the plain one agree, and the plain one is right.
#include "platform/Intrinsics.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using platform::MultiplyWide;
using platform::MultiplyWidePortable;

struct ProductCase {
  std::uint64_t a, b, low, high;
};

TEST(MultiplyWide, KnownProductsWhereEveryCarryCounts) {
  const ProductCase cases[] = {
      {0, ~0ull, 0, 0},
      {~0ull, 1, ~0ull, 0},
      // (2^64 - 1)^2 = 2^128 - 2^65 + 1
      {~0ull, ~0ull, 1, 0xFFFFFFFFFFFFFFFEull},
      // Both middle partial products overflow 32 bits and carry into the high half.
      {0xFFFFFFFF00000001ull, 0x00000001FFFFFFFFull, 0x00000002FFFFFFFFull, 0x00000001FFFFFFFDull},
      {0x8000000000000000ull, 2, 0, 1},
  };
  for (const auto& c : cases) {
    const auto plain = MultiplyWidePortable(c.a, c.b);
    const auto native = MultiplyWide(c.a, c.b);
    EXPECT_EQ(plain.low, c.low) << c.a << " * " << c.b;
    EXPECT_EQ(plain.high, c.high) << c.a << " * " << c.b;
    EXPECT_EQ(native.low, c.low) << c.a << " * " << c.b;
    EXPECT_EQ(native.high, c.high) << c.a << " * " << c.b;
  }
}

TEST(MultiplyWide, PlainAndNativeAgreeOnAnyOperands) {
  std::mt19937_64 rng(128);
  for (int i = 0; i < 100000; ++i) {
    // Operands with long runs of ones or zeros reach the carries most often.
    std::uint64_t a = rng(), b = rng();
    if (i % 3 == 0) a |= 0xFFFFFFFF00000000ull;
    if (i % 5 == 0) b |= 0x00000000FFFFFFFFull;
    const auto plain = MultiplyWidePortable(a, b);
    const auto native = MultiplyWide(a, b);
    ASSERT_EQ(native.low, plain.low) << a << " * " << b;
    ASSERT_EQ(native.high, plain.high) << a << " * " << b;
    ASSERT_EQ(plain.low, a * b);
  }
}

}  // namespace
