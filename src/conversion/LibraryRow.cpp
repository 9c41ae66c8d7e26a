// The library row format.
#include "LibraryRow.h"

#include <ostream>

#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"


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
  // Written in place over a row of spaces as wide as the columns: one growth of the string per row
  // rather than three appends per field. A text longer than its column widens the row there.
  std::size_t at = text.size();
  text.resize(at + kRowBytes, ' ');
  char number[platform::kFormattedDoubleCapacity];
  for (const RowColumn& column : kRowColumns) {
    const std::string_view field = ColumnText(column, record, numbers, number);
    if (field.size() > column.width) text.insert(at + column.width, field.size() - column.width, ' ');
    field.copy(text.data() + at, field.size());
    at += (field.size() > column.width ? field.size() : column.width);
    text[at++] = '|';
  }
  text[at] = '\r';
  text[at + 1] = '\n';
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
