// CSV rows for the per-material report.
#include "CsvReport.h"

#include <utility>

#include "conversion/ImportReport.h"

CsvReport::CsvReport(std::FILE* out, bool withFileColumn) : out_(out), withFileColumn_(withFileColumn) {}

void CsvReport::WriteHeader() {
  AppendCsvHeader(row_, withFileColumn_);
  Flush();
}

void CsvReport::StartFile(std::string file) {
  file_ = std::move(file);
  duplicates_ = 0;
}

void CsvReport::OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing) {
  if (outcome == ImportOutcome::Duplicate) ++duplicates_;
  AppendCsvRow(row_, ReportRow::From(record, outcome, missing), withFileColumn_, file_);
  Flush();
}

const char* CsvReport::OutcomeText(ImportOutcome outcome) { return ImportOutcomeText(outcome); }

std::string CsvReport::MissingText(unsigned missing) { return MissingPropertiesText(missing); }

void CsvReport::Flush() {
  std::fwrite(row_.data(), 1, row_.size(), out_);
  row_.clear();
}
