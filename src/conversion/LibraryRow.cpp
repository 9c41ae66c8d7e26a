// The library row format.
#include "LibraryRow.h"

#include <iterator>
#include <ostream>

#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"

namespace {

void AppendField(std::string& text, std::string_view field, std::size_t width) {
  text.append(field);
  if (field.size() < width) text.append(width - field.size(), ' ');
  text.push_back('|');
}

}  // namespace

std::string_view ColumnText(const RowColumn& column, const KV_MaterialProperties& record,
                            const platform::DoubleFormat& numbers, char (&number)[platform::kFormattedDoubleCapacity]) {
  switch (column.kind) {
    case ColumnKind::Name:
      return {record.name.data(), record.name.size()};
    case ColumnKind::Criterion:
      return FailureCriterionName(record.failureCriterion);
    case ColumnKind::Number:
      return {number, platform::FormatDouble(record.*column.recordField, numbers, number)};
  }
  return {};
}

void AppendLibraryRow(std::string& text, const KV_MaterialProperties& record, const platform::DoubleFormat& numbers) {
  char number[platform::kFormattedDoubleCapacity];
  for (const RowColumn& column : kRowColumns)
    AppendField(text, ColumnText(column, record, numbers, number), column.width);
  text.append("\r\n");
}

void WriteLibraryRow(std::ostream& out, const KV_MaterialProperties& record) {
  std::string row;
  AppendLibraryRow(row, record, platform::StreamDoubleFormat(out));
  // One unformatted write: the stream's width is neither used nor reset, and callers may rely on the
  // stream being left-justified afterwards.
  out.setf(std::ios::left, std::ios::adjustfield);
  out.write(row.data(), static_cast<std::streamsize>(row.size()));
  out.flush();
}

namespace {

// Where the density repair looks in a row, from the column table (RowColumns.h).
constexpr std::size_t kRowFields = std::size(kRowColumns);

constexpr std::size_t ColumnIndex(ColumnKind kind, double KV_MaterialProperties::*field = nullptr) {
  for (std::size_t i = 0; i < kRowFields; ++i) {
    if (kRowColumns[i].kind == kind && kRowColumns[i].recordField == field) return i;
  }
  return kRowFields;
}
constexpr std::size_t kCriterionColumn = ColumnIndex(ColumnKind::Criterion);
constexpr std::size_t kDensityColumn = ColumnIndex(ColumnKind::Number, &KV_MaterialProperties::density);
// Rows are read from their end: only the first field, the name, may hold a bar.
static_assert(ColumnIndex(ColumnKind::Name) == 0 && kCriterionColumn < kRowFields && kDensityColumn < kRowFields);
constexpr std::size_t kDensityWidth = kRowColumns[kDensityColumn].width;

std::string_view TrimPadding(std::string_view field) {
  const std::size_t last = field.find_last_not_of(' ');
  return last == std::string_view::npos ? std::string_view() : field.substr(0, last + 1);
}

bool IsCriterionName(std::string_view text) {
  for (int criterion = Unspecified; criterion <= CoulombMohr; ++criterion) {
    if (text == FailureCriterionName(criterion)) return true;
  }
  return false;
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

}  // namespace

bool FindRowDensity(std::string_view line, RowDensity& density) {
  if (line.empty() || line.back() != '|') return false;
  // bars[k]: the bar after column kRowFields - 1 - k (bars[0] ends the row).
  std::size_t bars[kRowFields];
  std::size_t at = line.size() - 1;
  for (std::size_t k = 0; k < kRowFields; ++k) {
    if (k > 0) {
      if (at == 0) return false;
      at = line.rfind('|', at - 1);
      if (at == std::string_view::npos) return false;
    }
    bars[k] = at;
  }
  // The fields after the name never hold a bar; the name (before its bar) may.
  const auto barAfter = [&bars](std::size_t column) { return bars[kRowFields - 1 - column]; };
  const std::size_t criterionBegin = barAfter(kCriterionColumn - 1) + 1;
  if (!IsCriterionName(TrimPadding(line.substr(criterionBegin, barAfter(kCriterionColumn) - criterionBegin))))
    return false;
  density.nameEnd = barAfter(0);
  density.begin = barAfter(kDensityColumn - 1) + 1;
  density.end = barAfter(kDensityColumn);
  density.text = TrimPadding(line.substr(density.begin, density.end - density.begin));
  if (!IsNumberText(density.text)) return false;
  const std::string text(density.text);
  density.value = platform::ParseDouble(text.c_str());
  return true;
}

std::string WithRowDensity(std::string_view line, const RowDensity& density, double value) {
  std::string row(line.substr(0, density.begin));
  char number[platform::kDoubleTextCapacity];
  const std::size_t length = platform::FormatDouble(value, number);
  row.append(number, length);
  if (length < kDensityWidth) row.append(kDensityWidth - length, ' ');
  row.append(line.substr(density.end));
  return row;
}
