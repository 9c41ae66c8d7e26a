// Host byte order and per-element byte reversal.
#include "platform/ON_Endian.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The first stored byte of 0x0102 is 0x01 only on a big-endian host, where ON::Endian is expected
// to give 1. A little-endian host stores 0x02 first and expects 0.
TEST(ON_Endian, ReportsTheHostOrder) {
  const std::uint16_t probe = 0x0102;
  unsigned char first;
  std::memcpy(&first, &probe, 1);
  EXPECT_EQ(ON::Endian(), first == 0x01 ? 1 : 0);
}

struct ToggleCase {
  std::size_t count;
  std::size_t size;
  std::vector<unsigned char> in;
  std::vector<unsigned char> out;
};

class ToggleByteOrder : public ::testing::TestWithParam<ToggleCase> {};

// Each row runs twice: in place, with source and destination the same pointer, and into a separate
// buffer prefilled with 0xEE, so every output byte must actually be written.
TEST_P(ToggleByteOrder, ReversesEachElementInPlaceAndIntoAnotherBuffer) {
  const auto& c = GetParam();
  std::vector<unsigned char> inPlace = c.in;
  ON_BinaryArchive::ToggleByteOrder(c.count, c.size, inPlace.data(), inPlace.data());
  EXPECT_EQ(inPlace, c.out);

  std::vector<unsigned char> copy(c.in.size(), 0xEE);
  ON_BinaryArchive::ToggleByteOrder(c.count, c.size, c.in.data(), copy.data());
  EXPECT_EQ(copy, c.out);
}

// Element sizes run from 1 to 8. Size 1 leaves the bytes unchanged, and the odd size 3 swaps the
// outer bytes around a fixed middle one.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToggleByteOrder,
    ::testing::Values(ToggleCase{3, 2, {0x00, 0x61, 0x00, 0x0A, 0xD8, 0x3D}, {0x61, 0x00, 0x0A, 0x00, 0x3D, 0xD8}},
                      ToggleCase{2, 4, {1, 2, 3, 4, 5, 6, 7, 8}, {4, 3, 2, 1, 8, 7, 6, 5}},
                      ToggleCase{1, 3, {1, 2, 3}, {3, 2, 1}},
                      ToggleCase{2,
                                 8,
                                 {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16},
                                 {8, 7, 6, 5, 4, 3, 2, 1, 16, 15, 14, 13, 12, 11, 10, 9}},
                      ToggleCase{4, 1, {1, 2, 3, 4}, {1, 2, 3, 4}}));

// A count of zero must leave the buffer untouched even with a nonzero element size.
TEST(ToggleByteOrderZero, CountZeroChangesNothing) {
  unsigned char bytes[] = {1, 2};
  ON_BinaryArchive::ToggleByteOrder(0, 2, bytes, bytes);
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[1], 2);
}

}  // namespace
