// Library rows already stored: the one parser of such rows (the density repair, the clash check
// and anything else that reads rows back), for every layout this tool has ever written
// (RowLayouts.h). The writer (LibraryRow.h) writes only the newest layout; rows of every older one
// stay readable here.
#pragma once

#include <array>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "RowLayouts.h"

// The library's first lines, kept as they are by every version: a header, never rows.
inline constexpr std::size_t kLibraryHeaderLines = 5;

class KV_MaterialProperties;

// One stored row, its parts as views into the line it was parsed from.
struct StoredRow {
  // A field's bytes [begin, end) in the line, padding included; text without the padding.
  struct Field {
    std::size_t begin = 0;
    std::size_t end = 0;
    std::string_view text;
  };
  struct Number {
    bool present = false;  // the layout has this field
    bool valid = false;    // the field holds one number and padding only
    Field field;
    double value = 0.0;  // valid only; may be infinite ("1e999")
  };

  int layout = 0;  // the layout's version
  Field name;      // name.end is the name's bar
  Field criterion;
  int failureCriterion = 0;
  std::array<Number, kStoredNumberFields> numbers{};

  const Number& operator[](StoredField field) const { return numbers[NumberIndex(field)]; }
};

// Parses line (without its line end) as a stored row. False for a line no layout fits: the fields
// of a layout each followed by "|" and nothing but spaces after the last, and a criterion this
// library knows. Fields are found from the row's end, since only the name may hold a "|" or be
// wider than its width; the newest layout that fits and reads a number (or nothing) in each
// number field wins, else the newest that fits: a number field that does not hold a number leaves
// the row a row (valid false).
bool ParseStoredRow(std::string_view line, StoredRow& row);

// Whether two rows of one key state the same material, for the clash check: identical bytes agree
// at once; rows of one layout agree only so. Rows of different layouts agree when every field both
// layouts have holds the same text (padding aside) and every field only one of them has is empty
// or zero, which is what the writer writes for a value its source did not give: re-importing a
// material into a library that holds its older row is then a duplicate, not a clash. A line that
// is no row agrees with nothing but itself.
bool StoredRowsAgree(std::string_view newRow, std::string_view keptRow);

// The same two read with layouts (oldest first) in place of kRowLayouts: for tests of what no
// shipped pair of layouts exercises yet.
bool ParseStoredRow(std::string_view line, std::span<const RowLayout> layouts, StoredRow& row);
bool StoredRowsAgree(std::string_view newRow, std::string_view keptRow, std::span<const RowLayout> layouts);

// The row's name, criterion and values as a record; a number field the row's layout lacks, or that
// holds no number, is NaN.
void StoredRowRecord(const StoredRow& row, KV_MaterialProperties& record);

// The line with one number field holding value instead, written as rows write numbers, padded to
// the field's width in its layout (wider only for a longer number); every other byte stays.
std::string WithStoredNumber(std::string_view line, const StoredRow& row, StoredField field, double value);
