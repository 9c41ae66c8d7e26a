// Every library row layout this tool has ever written: what each field holds and the width the
// writer padded it to, oldest layout first. The stored-row parser (StoredRow.h) reads rows of all
// of them; the writer writes only the newest (RowColumns.h checks that its columns are that one).
// The layouts are literal, never derived from the writer's column table, so that a new column in
// the writer cannot change how a row already in a library reads.
//
// A new column: its StoredField before End, a new layout (the newest one's lines and the new
// field's) and its line at the end of kRowLayouts. A layout once released never changes.
#pragma once

#include <cstddef>
#include <span>

// What a stored field holds. Every value a layout has ever held gets a name here; a newer layout
// may add names, never change one. The number fields run from Density to the last before End.
enum class StoredField {
  Name,
  Criterion,
  Density,
  ElasticModulus,
  PoissonRatio,
  YieldStrength,
  TensileStrength,
  CompressiveStrength,
  End,  // no field: one past the last, so that the count below follows a new name
};

inline constexpr std::size_t kStoredNumberFields =
    static_cast<std::size_t>(StoredField::End) - static_cast<std::size_t>(StoredField::Density);
// A number field's index in StoredRow::numbers.
constexpr std::size_t NumberIndex(StoredField field) {
  return static_cast<std::size_t>(field) - static_cast<std::size_t>(StoredField::Density);
}

struct StoredFieldDef {
  StoredField field;
  std::size_t width;  // the width the writer padded to (a longer text widened the field)
};

struct RowLayout {
  int version;
  std::span<const StoredFieldDef> fields;
};

// Layout 1, the first release's: the name padded to 40 bytes and every other field to 12, each
// followed by "|".
inline constexpr StoredFieldDef kRowLayout1[] = {
    {StoredField::Name, 40},
    {StoredField::Criterion, 12},
    {StoredField::Density, 12},
    {StoredField::ElasticModulus, 12},
    {StoredField::PoissonRatio, 12},
    {StoredField::YieldStrength, 12},
    {StoredField::TensileStrength, 12},
    {StoredField::CompressiveStrength, 12},
};

// Every layout, oldest first; the last is the one the writer writes today.
inline constexpr RowLayout kRowLayouts[] = {
    {1, kRowLayout1},
};
