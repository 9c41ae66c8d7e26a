// The key set of duplicate removal: equality by the first 40 bytes, whatever the hash does.
#include "conversion/KeySet.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <unordered_set>
#include <vector>

namespace {

using namespace std::string_literals;

// Hashes that make keys meet: every key in one slot with one tag, or only four tags in all.
std::uint64_t SameForAll(std::string_view) { return 0x1234567800000000ULL; }
std::uint64_t FourTags(std::string_view key) {
  return key.empty() ? 0 : (static_cast<std::uint64_t>(static_cast<unsigned char>(key.back()) & 3) << 62);
}
// Keys with one tag but different low bits: the low half of the hash must not decide anything.
std::uint64_t SameTagOtherLowBits(std::string_view key) { return 0xCAFEF00D00000000ULL | KeySet::Hash(key) >> 32; }

struct HashChoice {
  const char* label;
  KeySet::HashFunction hash;
};
const HashChoice kHashes[] = {{"default", &KeySet::Hash},
                              {"one tag for all", &SameForAll},
                              {"four tags", &FourTags},
                              {"one tag, other low bits", &SameTagOtherLowBits}};

struct InsertCase {
  const char* label;
  std::vector<std::string> keys;
  std::vector<bool> added;
};

const std::string k40 = std::string(40, 'k');

const InsertCase kInsertCases[] = {
    {"EqualKeysCountOnce", {"Steel", "Steel", "Steel"}, {true, false, false}},
    {"PrefixesAndTrailingSpacesDiffer", {"Steel", "Steel ", "Stee", "Steel "}, {true, true, true, false}},
    {"LetterCaseCounts", {"steel", "Steel", "STEEL", "Steel"}, {true, true, true, false}},
    {"EmptyKeyCountsOnce", {"", "a", ""}, {true, true, false}},
    {"OnlyTheFirst40BytesCount", {k40 + "one", k40 + "two", k40, k40.substr(0, 39)}, {true, false, false, true}},
    {"ZeroBytesAreKeyBytes", {"a\0b"s, "a\0c"s, "a", "a\0"s, "a\0b"s}, {true, true, true, true, false}},
    {"EveryByteOfA40ByteKeyCounts",
     {k40, "x" + k40.substr(1), k40.substr(0, 7) + "x" + k40.substr(8), k40.substr(0, 8) + "x" + k40.substr(9),
      k40.substr(0, 39) + "x", k40, k40.substr(0, 39) + "x"},
     {true, true, true, true, true, false, false}},
    {"KeysOfEveryLengthUpTo40",
     {"", "1", "12", "123", "1234567", "12345678", "123456789", std::string(16, '1'), std::string(17, '1'),
      std::string(39, '1'), std::string(40, '1'), std::string(41, '1')},
     {true, true, true, true, true, true, true, true, true, true, true, false}},
};

void PrintTo(const InsertCase& c, std::ostream* os) { *os << c.label; }

class KeySetInsertTest : public ::testing::TestWithParam<InsertCase> {};

// One key at a time and a whole group at once must agree, under every hash.
TEST_P(KeySetInsertTest, AddsEachKeyOnce) {
  const InsertCase& c = GetParam();
  ASSERT_EQ(c.keys.size(), c.added.size());
  for (const HashChoice& h : kHashes) {
    SCOPED_TRACE(h.label);
    KeySet single(0, h.hash);
    std::vector<bool> one;
    for (const std::string& key : c.keys) one.push_back(single.Insert(key));
    EXPECT_EQ(one, c.added);

    KeySet grouped(0, h.hash);
    std::vector<std::string_view> views(c.keys.begin(), c.keys.end());
    std::unique_ptr<bool[]> added(new bool[views.size()]);
    grouped.Insert(views.data(), views.size(), added.get());
    EXPECT_EQ(std::vector<bool>(added.get(), added.get() + views.size()), c.added);
    EXPECT_EQ(grouped.Size(), single.Size());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, KeySetInsertTest, ::testing::ValuesIn(kInsertCases),
                         [](const auto& param) { return std::string(param.param.label); });

// Rows as a library holds them: names padded to 40, 40% of them repeating an earlier name.
std::vector<std::string> LibraryKeys(std::size_t rows, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<std::string> keys;
  keys.reserve(rows);
  for (std::size_t i = 0; i < rows; ++i) {
    if (i > 0 && random() % 10 < 4) {
      keys.push_back(keys[random() % keys.size()]);
    } else {
      std::string name = "Material " + std::to_string(random());
      keys.push_back(name + std::string(40 - name.size(), ' '));
    }
  }
  return keys;
}

struct GrowthCase {
  const char* label;
  std::size_t rows;
  std::size_t expectedKeys;
  KeySet::HashFunction hash;
  std::size_t group;  // 0: one key at a time
};

const GrowthCase kGrowthCases[] = {
    {"StartsSmallAndGrowsOneAtATime", 120000, 0, &KeySet::Hash, 0},
    {"StartsSmallAndGrowsInGroups", 120000, 0, &KeySet::Hash, 256},
    {"SizedOnceInGroupsOfOddLength", 120000, 200000, &KeySet::Hash, 37},
    {"EstimateFarTooSmall", 50000, 10, &KeySet::Hash, 16},
    {"GrowsWithEveryKeyOnOneTag", 3000, 0, &SameForAll, 0},
    {"GrowsWithFourTagsInGroups", 3000, 0, &FourTags, 100},
};

void PrintTo(const GrowthCase& c, std::ostream* os) { *os << c.label; }

class KeySetGrowthTest : public ::testing::TestWithParam<GrowthCase> {};

// Across growth and the arena's chunk boundaries (32768 keys each) the set agrees with a plain
// set, and every key is found again afterwards.
TEST_P(KeySetGrowthTest, AgreesWithAPlainSet) {
  const GrowthCase& c = GetParam();
  const std::vector<std::string> keys = LibraryKeys(c.rows, 7);
  KeySet set(c.expectedKeys, c.hash);
  std::unordered_set<std::string> plain;
  std::vector<std::string_view> views(keys.begin(), keys.end());
  std::unique_ptr<bool[]> added(new bool[views.size()]);
  if (c.group == 0) {
    for (std::size_t i = 0; i < views.size(); ++i) added[i] = set.Insert(views[i]);
  } else {
    for (std::size_t i = 0; i < views.size(); i += c.group) {
      set.Insert(views.data() + i, std::min(c.group, views.size() - i), added.get() + i);
    }
  }
  std::size_t mismatches = 0;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    if (added[i] != plain.insert(keys[i]).second) ++mismatches;
  }
  EXPECT_EQ(mismatches, 0u);
  EXPECT_EQ(set.Size(), plain.size());
  std::size_t lost = 0;
  for (const std::string& key : plain) {
    if (set.Insert(key)) ++lost;
  }
  EXPECT_EQ(lost, 0u);
}

INSTANTIATE_TEST_SUITE_P(Cases, KeySetGrowthTest, ::testing::ValuesIn(kGrowthCases),
                         [](const auto& param) { return std::string(param.param.label); });

}  // namespace
