// The library row's columns, in row order: the one description from which the row writer, the
// report's columns, the row size, the import's copy of a source's values and the README's table of
// the row's fields are derived. One more column is one more line here (with the record's and
// ScannedMaterial's field it names) and a new layout in RowLayouts.h, which the check below asks for.
#pragma once

#include <cstddef>
#include <iterator>

#include "RowLayouts.h"
#include "model/KV_MaterialProperties.h"
#include "source/ScannedMaterial.h"

enum class ColumnKind {
  Name,       // the record's name; its width is also the duplicate key's
  Criterion,  // the failure criterion's printed name
  Number,     // one of the record's values, written as the row writes numbers
};

struct RowColumn {
  ColumnKind kind;
  std::size_t width;                           // the field's width before its "|"; a longer text widens the field
  StoredField stored;                          // what the field holds, as the stored-row parser names it
  const char* reportName;                      // the column's name in the report
  const char* content;                         // what the field holds, for the README's table (Markdown, UTF-8)
  double KV_MaterialProperties::*recordField;  // Number: the record's value
  double ScannedMaterial::*sourceField;        // Number: the value a source yields for it
};

// clang-format off
inline constexpr RowColumn kRowColumns[] = {
    {ColumnKind::Name,      kMaterialNameWidth, StoredField::Name,                "name",                 "material name", nullptr,                                     nullptr},
    // The criterion's content is the list of its names, which the README's table spells out.
    {ColumnKind::Criterion, 12,                 StoredField::Criterion,           "failure criterion",    "",              nullptr,                                     nullptr},
    {ColumnKind::Number,    12,                 StoredField::Density,             "density",              "kg/m\xC2\xB3",  &KV_MaterialProperties::density,             &ScannedMaterial::density},
    {ColumnKind::Number,    12,                 StoredField::ElasticModulus,      "elastic modulus",      "Pa",            &KV_MaterialProperties::elasticModulus,      &ScannedMaterial::elasticModulus},
    {ColumnKind::Number,    12,                 StoredField::PoissonRatio,        "Poisson's ratio",      "",              &KV_MaterialProperties::poissonRatio,        &ScannedMaterial::poissonRatio},
    {ColumnKind::Number,    12,                 StoredField::YieldStrength,       "yield strength",       "Pa",            &KV_MaterialProperties::yieldStrength,       &ScannedMaterial::yieldStrength},
    {ColumnKind::Number,    12,                 StoredField::TensileStrength,     "tensile strength",     "Pa",            &KV_MaterialProperties::tensileStrength,     &ScannedMaterial::tensileStrength},
    {ColumnKind::Number,    12,                 StoredField::CompressiveStrength, "compressive strength", "Pa",            &KV_MaterialProperties::compressiveStrength, &ScannedMaterial::compressiveStrength},
};
// clang-format on

// The writer writes the newest stored layout: the same fields, in the same order, padded to the
// same widths. A column without its layout fails here rather than writing rows no parser reads.
constexpr bool ColumnsAreTheNewestLayout() {
  const RowLayout& newest = kRowLayouts[std::size(kRowLayouts) - 1];
  if (newest.fields.size() != std::size(kRowColumns)) return false;
  for (std::size_t i = 0; i < std::size(kRowColumns); ++i) {
    if (newest.fields[i].field != kRowColumns[i].stored || newest.fields[i].width != kRowColumns[i].width) return false;
  }
  return true;
}
static_assert(ColumnsAreTheNewestLayout(),
              "kRowColumns differs from the newest layout of kRowLayouts (RowLayouts.h): a new or changed column "
              "needs a new layout there, field for field and width for width");

// The bytes of a row whose every text fits its field: each field, its "|", and the CR LF.
constexpr std::size_t RowBytes() {
  std::size_t bytes = 2;
  for (const RowColumn& column : kRowColumns) bytes += column.width + 1;
  return bytes;
}
inline constexpr std::size_t kRowBytes = RowBytes();
