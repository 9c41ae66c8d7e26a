// One material element's outcome as the report shows it: the row's fields in column order, and the
// CSV form of a row. The command line's --report and the window's details dialog both use this, so
// the two always show the same data in the same words.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

#include "ImportOutcome.h"

class KV_MaterialProperties;

// The report's columns after the optional file column, in order.
enum class ReportColumn : std::size_t {
  Name,
  Outcome,
  Missing,
  FailureCriterion,
  Density,
  ElasticModulus,
  PoissonRatio,
  YieldStrength,
  TensileStrength,
  CompressiveStrength,
};
constexpr std::size_t kReportColumns = 10;
// The first column that holds a number (the six values follow in order).
constexpr std::size_t kFirstValueColumn = static_cast<std::size_t>(ReportColumn::Density);

// The column names as the CSV header and the details dialog show them.
const char* ReportColumnTitle(ReportColumn column);
// The header of the optional first column that names the source file.
inline constexpr char kReportFileColumnTitle[] = "file";

// Texts of the outcome and missing columns.
const char* ImportOutcomeText(ImportOutcome outcome);
std::string MissingPropertiesText(unsigned missing);

// One material element as reported. The six values are kept as numbers (for sorting) and shown as
// the library row writes them.
struct ReportRow {
  std::string name;
  ImportOutcome outcome = ImportOutcome::Added;
  unsigned missing = 0;
  int failureCriterion = 0;
  std::array<double, 6> values{};

  static ReportRow From(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing);
  // The text of one column.
  std::string Text(ReportColumn column) const;
};

// Appends the CSV header line (RFC 4180, CR LF); withFileColumn puts "file" first.
void AppendCsvHeader(std::string& out, bool withFileColumn);
// Appends one CSV line for row; file is the first field when withFileColumn.
void AppendCsvRow(std::string& out, const ReportRow& row, bool withFileColumn, std::string_view file = {});
