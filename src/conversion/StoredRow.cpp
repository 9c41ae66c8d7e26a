// The parser of stored library rows, for every layout in kRowLayouts.
#include "StoredRow.h"

#include <iterator>
#include <limits>

#include "RowColumns.h"
#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"

namespace {

// The most fields a layout may have: the parser's bar array holds this many, without allocating.
constexpr std::size_t kFieldCapacity = 32;
constexpr bool LayoutsFit() {
  for (const RowLayout& layout : kRowLayouts) {
    if (layout.fields.size() > kFieldCapacity) return false;
  }
  return true;
}
static_assert(LayoutsFit(), "a row layout has more fields than the parser's bar array holds");

std::string_view TrimPadding(std::string_view field) {
  const std::size_t last = field.find_last_not_of(' ');
  // An all-padding field's text is empty but still points into the line.
  return field.substr(0, last == std::string_view::npos ? 0 : last + 1);
}

int CriterionNamed(std::string_view text) {
  for (int criterion = Unspecified; criterion <= CoulombMohr; ++criterion) {
    if (text == FailureCriterionName(criterion)) return criterion;
  }
  return -1;
}

// One number as FormatDouble or a hand would write it, and nothing else.
bool IsNumberText(std::string_view text) {
  if (text.empty()) return false;
  bool digit = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      digit = true;
    } else if (c != '+' && c != '-' && c != '.' && c != 'e' && c != 'E') {
      return false;
    }
  }
  return digit;
}

// The row as layout reads it; bars[k] is the k-th bar from the row's end (bars[0] ends it). Without
// values, the number fields are found but not read (valid stays false): their text is all a
// comparison of rows needs, and reading numbers is most of a parse's cost.
bool ParseAs(std::string_view line, const RowLayout& layout, const std::size_t* bars, std::size_t barsFound,
             bool values, StoredRow& row) {
  const std::size_t fields = layout.fields.size();
  if (barsFound < fields) return false;
  // The bar after field i, counted from the row's start.
  const auto barAfter = [&](std::size_t i) { return bars[fields - 1 - i]; };
  StoredRow parsed;
  parsed.layout = layout.version;
  for (std::size_t i = 0; i < fields; ++i) {
    StoredRow::Field field;
    field.begin = i == 0 ? 0 : barAfter(i - 1) + 1;
    field.end = barAfter(i);
    field.text = TrimPadding(line.substr(field.begin, field.end - field.begin));
    switch (layout.fields[i].field) {
      case StoredField::Name:
        parsed.name = field;
        break;
      case StoredField::Criterion:
        parsed.criterion = field;
        parsed.failureCriterion = CriterionNamed(field.text);
        if (parsed.failureCriterion < 0) return false;
        break;
      default: {
        StoredRow::Number& number = parsed.numbers[NumberIndex(layout.fields[i].field)];
        number.present = true;
        number.field = field;
        if (!values) break;
        number.valid = IsNumberText(field.text);
        if (number.valid) number.value = platform::ParseDouble(std::string(field.text).c_str());
        break;
      }
    }
  }
  row = parsed;
  return true;
}

const RowLayout* LayoutOf(std::span<const RowLayout> layouts, int version) {
  for (const RowLayout& layout : layouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

const StoredFieldDef* DefOf(const RowLayout& layout, StoredField field) {
  for (const StoredFieldDef& def : layout.fields) {
    if (def.field == field) return &def;
  }
  return nullptr;
}

// The text of a field the row's layout has.
std::string_view TextOf(const StoredRow& row, StoredField field) {
  switch (field) {
    case StoredField::Name:
      return row.name.text;
    case StoredField::Criterion:
      return row.criterion.text;
    default:
      return row[field].field.text;
  }
}

// A field only one of two rows has agrees with the other's lacking it when it is empty or zero: the
// writer writes 0 for a value its source did not give, which a row without the field did not give
// either.
bool NoValue(std::string_view text) {
  return text.empty() || (IsNumberText(text) && platform::ParseDouble(std::string(text).c_str()) == 0.0);
}

// Every field of mine that yours has holds the same text; every other field of mine has no value.
bool FieldsAgree(const StoredRow& mine, const RowLayout& myLayout, const StoredRow& yours,
                 const RowLayout& yourLayout) {
  for (const StoredFieldDef& def : myLayout.fields) {
    const std::string_view text = TextOf(mine, def.field);
    if (DefOf(yourLayout, def.field) ? text != TextOf(yours, def.field) : !NoValue(text)) return false;
  }
  return true;
}

// Every number field the row's layout has holds one number and padding, or only padding.
bool NumbersLookRight(const StoredRow& row) {
  for (const StoredRow::Number& number : row.numbers) {
    if (number.present && !number.field.text.empty() && !IsNumberText(number.field.text)) return false;
  }
  return true;
}

bool ParseWith(std::string_view line, std::span<const RowLayout> layouts, bool values, StoredRow& row) {
  // Spaces after the last bar (a hand edit, another program) do not make a row something else.
  const std::size_t last = line.find_last_not_of(' ');
  if (last == std::string_view::npos || line[last] != '|') return false;
  std::size_t most = 0;
  for (const RowLayout& layout : layouts) most = layout.fields.size() > most ? layout.fields.size() : most;
  if (most == 0 || most > kFieldCapacity) return false;
  std::size_t bars[kFieldCapacity];
  std::size_t found = 0;
  for (std::size_t at = last;;) {
    bars[found++] = at;
    if (found == most || at == 0) break;
    at = line.rfind('|', at - 1);
    if (at == std::string_view::npos) break;
  }
  // The newest layout whose number fields all hold a number (or nothing) wins. An older row whose
  // name holds a bar and a criterion's name also fits a layout with one more field, but that
  // reading puts the criterion's name in a number field; it wins only if no layout reads the row
  // better (a row with a field that holds no number stays a row).
  // ParseAs sets row only when the layout fits; a later, older fit may overwrite a fallback there.
  const RowLayout* fallback = nullptr;
  const RowLayout* inRow = nullptr;
  for (auto layout = layouts.rbegin(); layout != layouts.rend(); ++layout) {
    if (!ParseAs(line, *layout, bars, found, values, row)) continue;
    if (NumbersLookRight(row)) return true;
    inRow = &*layout;
    if (!fallback) fallback = inRow;
  }
  return fallback && (inRow == fallback || ParseAs(line, *fallback, bars, found, values, row));
}

}  // namespace

bool ParseStoredRow(std::string_view line, StoredRow& row) { return ParseWith(line, kRowLayouts, true, row); }

bool ParseStoredRow(std::string_view line, std::span<const RowLayout> layouts, StoredRow& row) {
  return ParseWith(line, layouts, true, row);
}

bool StoredRowsAgree(std::string_view newRow, std::string_view keptRow) {
  return StoredRowsAgree(newRow, keptRow, kRowLayouts);
}

bool StoredRowsAgree(std::string_view newRow, std::string_view keptRow, std::span<const RowLayout> layouts) {
  // Nearly every repeated key repeats its row byte for byte: that answer needs no parsing.
  if (newRow == keptRow) return true;
  // Rows of one layout with other bytes never agree, and where there is one layout, every row is
  // of it or no row: then a clash costs no parse.
  if (layouts.size() < 2) return false;
  StoredRow fresh;
  StoredRow kept;
  if (!ParseWith(newRow, layouts, false, fresh) || !ParseWith(keptRow, layouts, false, kept)) return false;
  // One layout lays the same values out the same way: other bytes are other values (or padding a
  // hand changed, which the check has always called a clash).
  if (fresh.layout == kept.layout) return false;
  const RowLayout* freshLayout = LayoutOf(layouts, fresh.layout);
  const RowLayout* keptLayout = LayoutOf(layouts, kept.layout);
  return FieldsAgree(fresh, *freshLayout, kept, *keptLayout) && FieldsAgree(kept, *keptLayout, fresh, *freshLayout);
}

std::string WithStoredNumber(std::string_view line, const StoredRow& row, StoredField field, double value) {
  const StoredRow::Number& number = row[field];
  std::string out(line.substr(0, number.field.begin));
  char text[platform::kDoubleTextCapacity];
  const std::size_t length = platform::FormatDouble(value, text);
  out.append(text, length);
  const RowLayout* layout = LayoutOf(kRowLayouts, row.layout);
  const StoredFieldDef* def = layout ? DefOf(*layout, field) : nullptr;
  const std::size_t width = def ? def->width : 0;
  if (length < width) out.append(width - length, ' ');
  out.append(line.substr(number.field.end));
  return out;
}

void StoredRowRecord(const StoredRow& row, KV_MaterialProperties& record) {
  record.name = std::string(row.name.text);
  record.failureCriterion = row.failureCriterion;
  // Each of today's values from its field: one the row's layout lacks, or that holds no number, is
  // unknown.
  for (const RowColumn& column : kRowColumns) {
    if (column.kind != ColumnKind::Number) continue;
    const StoredRow::Number& number = row[column.stored];
    record.*column.recordField = number.valid ? number.value : std::numeric_limits<double>::quiet_NaN();
  }
}
