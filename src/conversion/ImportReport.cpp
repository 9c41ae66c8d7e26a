// The report's columns and their CSV form.
#include "ImportReport.h"

#include <utility>

#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"

namespace {

constexpr const char* kTitles[kReportColumns] = {"name",
                                                 "outcome",
                                                 "missing",
                                                 "failure criterion",
                                                 "density",
                                                 "elastic modulus",
                                                 "Poisson's ratio",
                                                 "yield strength",
                                                 "tensile strength",
                                                 "compressive strength"};

void Field(std::string& out, bool first, std::string_view text) {
  if (!first) out.push_back(',');
  // RFC 4180: a field holding a comma, a double quote or a line break is quoted, its quotes doubled.
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    out.append(text);
    return;
  }
  out.push_back('"');
  for (char c : text) {
    if (c == '"') out.push_back('"');
    out.push_back(c);
  }
  out.push_back('"');
}

}  // namespace

const char* ReportColumnTitle(ReportColumn column) {
  const auto index = static_cast<std::size_t>(column);
  return index < kReportColumns ? kTitles[index] : "";
}

const char* ImportOutcomeText(ImportOutcome outcome) {
  switch (outcome) {
    case ImportOutcome::Added:
      return "added";
    case ImportOutcome::LeftOut:
      return "left out";
    case ImportOutcome::Duplicate:
      return "duplicate";
  }
  return "";
}

std::string MissingPropertiesText(unsigned missing) {
  using Mask = KV_MaterialProperties;
  std::string text;
  const std::pair<unsigned, const char*> kNames[] = {{Mask::kDensityBit, "density"},
                                                     {Mask::kPoissonRatioBit, "Poisson's ratio"},
                                                     {Mask::kElasticModulusBit, "elastic modulus"}};
  for (const auto& [bit, name] : kNames) {
    if (!(missing & bit)) continue;
    if (!text.empty()) text += "; ";
    text += name;
  }
  return text;
}

ReportRow ReportRow::From(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing) {
  ReportRow row;
  row.name = record.name;
  row.outcome = outcome;
  row.missing = missing;
  row.failureCriterion = record.failureCriterion;
  row.values = {record.density,       record.elasticModulus,  record.poissonRatio,
                record.yieldStrength, record.tensileStrength, record.compressiveStrength};
  return row;
}

std::string ReportRow::Text(ReportColumn column) const {
  switch (column) {
    case ReportColumn::Name:
      return name;
    case ReportColumn::Outcome:
      return ImportOutcomeText(outcome);
    case ReportColumn::Missing:
      return MissingPropertiesText(missing);
    case ReportColumn::FailureCriterion:
      return FailureCriterionName(failureCriterion);
    default:
      break;
  }
  const auto index = static_cast<std::size_t>(column);
  if (index < kFirstValueColumn || index >= kReportColumns) return {};
  // The numbers as the library row writes them.
  return platform::FormatDouble(values[index - kFirstValueColumn]);
}

void AppendCsvHeader(std::string& out, bool withFileColumn) {
  if (withFileColumn) Field(out, true, kReportFileColumnTitle);
  for (std::size_t c = 0; c < kReportColumns; ++c) Field(out, c == 0 && !withFileColumn, kTitles[c]);
  out.append("\r\n");
}

void AppendCsvRow(std::string& out, const ReportRow& row, bool withFileColumn, std::string_view file) {
  if (withFileColumn) Field(out, true, file);
  for (std::size_t c = 0; c < kReportColumns; ++c) {
    Field(out, c == 0 && !withFileColumn, row.Text(static_cast<ReportColumn>(c)));
  }
  out.append("\r\n");
}
