// The command line's per-material report: one CSV row (RFC 4180, UTF-8, CR LF) per material
// element of each source file, in file order, written as the import decides each one. The rows
// are those of conversion/ImportReport.h, which the window's details dialog shows too.
#pragma once

#include <string>
#include <string_view>

#include "conversion/DensityRepairObserver.h"
#include "conversion/ImportOutcome.h"
namespace platform {
class OutputFile;
}

// CSV rows (RFC 4180, UTF-8, CR LF) held and written to an output a large piece at a time.
class CsvRows {
 public:
  // out stays the caller's (null: the rows go nowhere).
  explicit CsvRows(platform::OutputFile* out) : out_(out) {}

  void Field(std::string_view text);
  void EndRow();
  // Whole CSV lines may be appended here instead, each followed by LineDone().
  std::string& Held() { return held_; }
  void LineDone();
  // Writes out the rows still held. False when any write failed.
  bool Flush();

 private:
  platform::OutputFile* out_;
  // The row being built by Field.
  std::string row_;
  bool rowStarted_ = false;
  // Whole rows not yet written.
  std::string held_;
  bool failed_ = false;
};

class CsvReport : public ImportObserver {
 public:
  // out stays the caller's (null: no report). withFileColumn: a first column names the source
  // file (several files).
  CsvReport(platform::OutputFile* out, bool withFileColumn);

  // The column names, once before the first row.
  void WriteHeader();
  // The file named in the first column of the rows that follow; clears Duplicates().
  void StartFile(std::string file);
  void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                  const KV_MaterialProperties* kept) override;
  // The unit named in the last column of the file's rows.
  void OnDensityUnit(const char* unit) override { unit_ = unit; }

  // Writes out the rows still held. False when any write of the report failed.
  bool Flush() { return rows_.Flush(); }

  // Rows reported as duplicates since StartFile.
  int Duplicates() const { return duplicates_; }

  // Texts of the outcome and missing columns.
  static const char* OutcomeText(ImportOutcome outcome);
  static std::string MissingText(unsigned missing);

 private:
  CsvRows rows_;
  bool withFileColumn_;
  std::string file_;
  int duplicates_ = 0;
  const char* unit_ = "";
};

// The report of --fix-densities: one CSV row per repaired row (name, old and new density), in
// library order, in the same CSV form; a row left alone has no new density and says why in the
// last column.
class RepairReport : public DensityRepairObserver {
 public:
  // out stays the caller's.
  explicit RepairReport(platform::OutputFile* out) : rows_(out) {}
  void WriteHeader();
  void OnRepairedRow(std::string_view name, std::string_view oldDensity, std::string_view newDensity) override;
  void OnSkippedRow(std::string_view name, std::string_view density, std::string_view reason) override;

  // Writes out the rows still held. False when any write of the report failed.
  bool Flush() { return rows_.Flush(); }

 private:
  CsvRows rows_;
};
