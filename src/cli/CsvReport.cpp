// CSV rows for the per-material report.
#include "CsvReport.h"

#include <utility>

#include "conversion/ImportReport.h"

namespace {

constexpr std::size_t kHeldBytes = 64 * 1024;

}  // namespace

CsvReport::CsvReport(platform::OutputFile* out, bool withFileColumn) : out_(out), withFileColumn_(withFileColumn) {}

void CsvReport::WriteHeader() {
  AppendCsvHeader(held_, withFileColumn_);
  RowDone();
}

void CsvReport::StartFile(std::string file) {
  file_ = std::move(file);
  duplicates_ = 0;
}

void CsvReport::OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing) {
  if (outcome == ImportOutcome::Duplicate) ++duplicates_;
  AppendCsvRow(held_, ReportRow::From(record, outcome, missing), withFileColumn_, file_);
  RowDone();
}

const char* CsvReport::OutcomeText(ImportOutcome outcome) { return ImportOutcomeText(outcome); }

std::string CsvReport::MissingText(unsigned missing) { return MissingPropertiesText(missing); }

void CsvReport::RowDone() {
  if (held_.size() >= kHeldBytes) Flush();
}

bool CsvReport::Flush() {
  if (!held_.empty() && out_ && !failed_ && !out_->Append(held_)) failed_ = true;
  held_.clear();
  return !failed_;
}
