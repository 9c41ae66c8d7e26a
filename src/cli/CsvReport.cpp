// CSV rows for the per-material report and the density repair's report.
#include "CsvReport.h"

#include <utility>

#include "conversion/ImportReport.h"
#include "platform/Env.h"

namespace {

constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

CsvReport::CsvReport(platform::OutputFile* out, bool withFileColumn) : rows_(out), withFileColumn_(withFileColumn) {}

// The columns of ImportReport.h.
void CsvReport::WriteHeader() {
  AppendCsvHeader(rows_.Held(), withFileColumn_);
  rows_.LineDone();
}

void CsvReport::StartFile(std::string file) {
  file_ = std::move(file);
  duplicates_ = 0;
}

void CsvReport::OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                           const KV_MaterialProperties* kept) {
  if (outcome == ImportOutcome::Duplicate) ++duplicates_;
  AppendCsvRow(rows_.Held(), ReportRow::From(record, outcome, missing, unit_, kept), withFileColumn_, file_);
  rows_.LineDone();
}

const char* CsvReport::OutcomeText(ImportOutcome outcome) { return ImportOutcomeText(outcome); }

std::string CsvReport::MissingText(unsigned missing) { return MissingPropertiesText(missing); }

void CsvRows::Field(std::string_view text) {
  AppendCsvField(row_, !rowStarted_, text);
  rowStarted_ = true;
}

void CsvRows::EndRow() {
  row_.append("\r\n");
  held_.append(row_);
  row_.clear();
  rowStarted_ = false;
  LineDone();
}

void CsvRows::LineDone() {
  if (held_.size() >= kHeldBytes) Flush();
}

bool CsvRows::Flush() {
  if (!held_.empty() && out_ && !failed_ && !out_->Append(held_)) failed_ = true;
  held_.clear();
  return !failed_;
}

void RepairReport::WriteHeader() {
  for (const char* name : {"name", "old density", "new density", "skipped"}) rows_.Field(name);
  rows_.EndRow();
}

void RepairReport::OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) {
  for (std::string_view field : {name, oldDensity, newDensity, std::string_view()}) rows_.Field(field);
  rows_.EndRow();
}

void RepairReport::OnSkippedRow(std::string_view name, std::string_view density, std::string_view reason) {
  for (std::string_view field : {name, density, std::string_view(), reason}) rows_.Field(field);
  rows_.EndRow();
}
