// Arbitrary bytes as one stored library line, given to the row parser: a line it takes must have
// its fields inside the line, each ended by a bar, and rewriting a number field must give a line
// that parses to the same row with only that field changed; the clash check's verdict then tells
// the two apart exactly when their bytes differ, whichever is the kept one.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "conversion/StoredRow.h"
#include "platform/Numbers.h"

namespace {

[[noreturn]] void Fail(const char* what) {
  std::fprintf(stderr, "stored row fuzz check failed: %s\n", what);
  std::abort();
}

void CheckField(std::string_view line, const StoredRow::Field& field) {
  if (field.begin > field.end || field.end >= line.size() || line[field.end] != '|') Fail("field out of place");
  if (field.text.size() > field.end - field.begin || field.text.data() != line.data() + field.begin)
    Fail("field text outside its field");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view line(reinterpret_cast<const char*>(data), size);
  StoredRow row;
  if (!ParseStoredRow(line, row)) return 0;
  if (row.layout <= 0) Fail("no layout");
  if (row.name.begin != 0) Fail("name does not start the row");
  CheckField(line, row.name);
  CheckField(line, row.criterion);
  for (const StoredRow::Number& number : row.numbers) {
    if (!number.present) continue;
    CheckField(line, number.field);
    if (number.field.begin <= row.name.end) Fail("number before the name's end");
  }
  const StoredRow::Number& density = row[StoredField::Density];
  if (!density.present) Fail("no density field");

  // A rewrite keeps the row a row of the same layout, name and criterion, holding the new number.
  const double value = density.valid && std::isfinite(density.value) ? density.value / 1000.0 : 1.5;
  const std::string rewritten = WithStoredNumber(line, row, StoredField::Density, value);
  StoredRow again;
  if (!ParseStoredRow(rewritten, again)) Fail("rewritten row no longer parses");
  if (again.layout != row.layout || again.name.text != row.name.text || again.failureCriterion != row.failureCriterion)
    Fail("rewrite changed another field");
  if (!again[StoredField::Density].valid || again[StoredField::Density].field.text != platform::FormatDouble(value))
    Fail("rewritten density reads differently");
  if (rewritten.substr(again[StoredField::Density].field.end) != line.substr(density.field.end))
    Fail("bytes after the density changed");

  const bool same = rewritten == line;
  if (!StoredRowsAgree(line, line)) Fail("a row does not agree with itself");
  if (StoredRowsAgree(line, rewritten) != same || StoredRowsAgree(rewritten, line) != same)
    Fail("rows of one layout agree though their bytes differ");
  return 0;
}
