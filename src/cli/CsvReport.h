// The command line's per-material report: one CSV row (RFC 4180, UTF-8, CR LF) per material
// element of each source file, in file order, written as the import decides each one. The rows
// are those of conversion/ImportReport.h, which the window's details dialog shows too.
#pragma once

#include <string>

#include "conversion/ImportOutcome.h"
#include "platform/Env.h"

class CsvReport : public ImportObserver {
 public:
  // out stays the caller's (null: no report). withFileColumn: a first column names the source
  // file (several files).
  CsvReport(platform::OutputFile* out, bool withFileColumn);

  // The column names, once before the first row.
  void WriteHeader();
  // The file named in the first column of the rows that follow; clears Duplicates().
  void StartFile(std::string file);
  void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing) override;

  // Writes out the rows still held. False when any write of the report failed.
  bool Flush();

  // Rows reported as duplicates since StartFile.
  int Duplicates() const { return duplicates_; }

  // Texts of the outcome and missing columns.
  static const char* OutcomeText(ImportOutcome outcome);
  static std::string MissingText(unsigned missing);

 private:
  // Writes the rows held once they make a large piece.
  void RowDone();

  platform::OutputFile* out_;
  bool withFileColumn_;
  std::string file_;
  // Whole rows not yet written: they go out a large piece at a time.
  std::string held_;
  bool failed_ = false;
  int duplicates_ = 0;
};
