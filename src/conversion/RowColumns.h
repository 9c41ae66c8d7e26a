// The library row's columns, in row order: the one description from which the row writer, the
// report's columns, the row size and the import's copy of a source's values are derived. One more
// column is one more line here (with the record's and ScannedMaterial's field it names).
#pragma once

#include <cstddef>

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
  const char* reportName;                      // the column's name in the report
  double KV_MaterialProperties::*recordField;  // Number: the record's value
  double ScannedMaterial::*sourceField;        // Number: the value a source yields for it
};

// clang-format off
inline constexpr RowColumn kRowColumns[] = {
    {ColumnKind::Name,      kMaterialNameWidth, "name",                 nullptr,                                     nullptr},
    {ColumnKind::Criterion, 12,                 "failure criterion",    nullptr,                                     nullptr},
    {ColumnKind::Number,    12,                 "density",              &KV_MaterialProperties::density,             &ScannedMaterial::density},
    {ColumnKind::Number,    12,                 "elastic modulus",      &KV_MaterialProperties::elasticModulus,      &ScannedMaterial::elasticModulus},
    {ColumnKind::Number,    12,                 "Poisson's ratio",      &KV_MaterialProperties::poissonRatio,        &ScannedMaterial::poissonRatio},
    {ColumnKind::Number,    12,                 "yield strength",       &KV_MaterialProperties::yieldStrength,       &ScannedMaterial::yieldStrength},
    {ColumnKind::Number,    12,                 "tensile strength",     &KV_MaterialProperties::tensileStrength,     &ScannedMaterial::tensileStrength},
    {ColumnKind::Number,    12,                 "compressive strength", &KV_MaterialProperties::compressiveStrength, &ScannedMaterial::compressiveStrength},
};
// clang-format on

// The bytes of a row whose every text fits its field: each field, its "|", and the CR LF.
constexpr std::size_t RowBytes() {
  std::size_t bytes = 2;
  for (const RowColumn& column : kRowColumns) bytes += column.width + 1;
  return bytes;
}
inline constexpr std::size_t kRowBytes = RowBytes();
