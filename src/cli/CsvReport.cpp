// CSV rows for the per-material report and the density repair's report.
#include "CsvReport.h"

#include <utility>

#include "conversion/LibraryRow.h"
#include "model/KV_MaterialProperties.h"
#include "platform/Numbers.h"

namespace {

constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

CsvReport::CsvReport(platform::OutputFile* out, bool withFileColumn) : rows_(out), withFileColumn_(withFileColumn) {}

// The row's columns, the report's own two (outcome and missing) right after the name, and its
// density unit last.
void CsvReport::WriteHeader() {
  if (withFileColumn_) Field("file");
  for (const RowColumn& column : kRowColumns) {
    Field(column.reportName);
    if (column.kind == ColumnKind::Name) {
      Field("outcome");
      Field("missing");
    }
  }
  // The report's own last column, after the row's: the unit the file's densities were read in.
  Field("density unit");
  EndRow();
}

void CsvReport::StartFile(std::string file) {
  file_ = std::move(file);
  duplicates_ = 0;
}

void CsvReport::OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing) {
  if (outcome == ImportOutcome::Duplicate) ++duplicates_;
  if (withFileColumn_) Field(file_);
  // The values as the library row writes them.
  char number[platform::kFormattedDoubleCapacity];
  for (const RowColumn& column : kRowColumns) {
    Field(ColumnText(column, record, platform::DoubleFormat(), number));
    if (column.kind == ColumnKind::Name) {
      Field(OutcomeText(outcome));
      Field(MissingText(missing));
    }
  }
  Field(DensityUnitName(unit_));
  EndRow();
}

const char* CsvReport::OutcomeText(ImportOutcome outcome) {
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

std::string CsvReport::MissingText(unsigned missing) {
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

// RFC 4180: a field holding a comma, a double quote or a line break is quoted, its quotes doubled.
void CsvRows::Field(std::string_view text) {
  if (!row_.empty()) row_.push_back(',');
  if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
    row_.append(text);
    return;
  }
  row_.push_back('"');
  for (char c : text) {
    if (c == '"') row_.push_back('"');
    row_.push_back(c);
  }
  row_.push_back('"');
}

void CsvRows::EndRow() {
  row_.append("\r\n");
  held_.append(row_);
  row_.clear();
  if (held_.size() >= kHeldBytes) Flush();
}

bool CsvRows::Flush() {
  if (!held_.empty() && out_ && !failed_ && !out_->Append(held_)) failed_ = true;
  held_.clear();
  return !failed_;
}

void RepairReport::WriteHeader() {
  for (const char* name : {"name", "old density", "new density"}) rows_.Field(name);
  rows_.EndRow();
}

void RepairReport::OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) {
  for (std::string_view field : {name, oldDensity, newDensity}) rows_.Field(field);
  rows_.EndRow();
}
