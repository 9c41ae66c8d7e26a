// Library rows for tests, laid out by the row's one column table: a test spells only the fields it
// cares about (the number texts included, so the number format stays checked), and a column added
// to the table changes none of them.
#pragma once

#include <initializer_list>
#include <stdexcept>
#include <string>
#include <string_view>

#include "conversion/RowColumns.h"

namespace testrows {

// A row without its line end: fields in column order, each space-padded to its column's width and
// followed by "|" (a longer text widens its field, as the writer's does). The columns after the
// given fields hold "0", which is what the writer writes for a value the source did not give.
inline std::string Row(std::initializer_list<std::string_view> fields) {
  if (fields.size() > std::size(kRowColumns)) throw std::invalid_argument("more fields than the row has columns");
  std::string row;
  const std::string_view* field = fields.begin();
  for (const RowColumn& column : kRowColumns) {
    const std::string_view text = field != fields.end() ? *field++ : std::string_view("0");
    row += text;
    if (text.size() < column.width) row.append(column.width - text.size(), ' ');
    row += '|';
  }
  return row;
}

// The same row followed by CR LF, as the library file holds it.
inline std::string RowLine(std::initializer_list<std::string_view> fields) { return Row(fields) + "\r\n"; }

}  // namespace testrows
