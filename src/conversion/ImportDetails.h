// The details of the last conversion: one report row per material element of the source, in file
// order, and the order and selection a details view shows them in (sorted by one column, filtered
// to one outcome). Toolkit-free, so both windows show the same thing.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ImportOutcome.h"
#include "ImportReport.h"

namespace platform {
class Env;
}

class ImportDetails : public ImportObserver {
 public:
  // Collects the row; the view is reset to file order and every outcome.
  void OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                  const KV_MaterialProperties* kept) override;
  // The unit named in the density unit column of the rows that follow.
  void OnDensityUnit(const char* unit) override { unit_ = unit; }
  void OnUndoNotKept() override { undoNotKept_ = true; }
  void Clear();
  // The material file these rows came from (its path's bytes), set by whoever runs the conversion.
  void SetSource(std::string path) { source_ = std::move(path); }
  const std::string& Source() const { return source_; }
  // The conversion cannot be undone: another program changed the library while it ran.
  bool UndoNotKept() const { return undoNotKept_; }

  // Every row, in file order.
  const std::vector<ReportRow>& Rows() const { return rows_; }

  // Sorts the view by column; rows that compare equal keep their file order. Numbers sort by value
  // (a value that is not a number last), texts by their bytes.
  void SortBy(ReportColumn column, bool ascending);
  // Back to file order.
  void ClearSort();
  // Shows only the rows with that outcome; nullopt shows all.
  void FilterTo(std::optional<ImportOutcome> outcome);
  // Shows only the rows with implausible values (ReportRow::warnings), whatever their outcome.
  void FilterToWarnings();
  bool WarningsOnly() const { return warningsOnly_; }

  std::optional<ReportColumn> SortColumn() const { return sortColumn_; }
  bool SortAscending() const { return ascending_; }
  std::optional<ImportOutcome> Filter() const { return filter_; }
  // Indices into Rows() in the order shown, filtered.
  const std::vector<std::size_t>& Shown() const { return shown_; }
  // How many rows have that outcome; how many have warnings.
  std::size_t Count(ImportOutcome outcome) const;
  std::size_t CountWithWarnings() const;

  // The file --report writes for this one source: the header and every row, in file order, whatever
  // the view shows.
  std::string Csv() const;
  // Writes Csv() to path: an existing file is replaced in one step (as the library is), a new one
  // is created. False when that failed; an existing file is then as it was.
  bool SaveCsv(const std::string& path) const;  // through the host's Env
  bool SaveCsv(const std::string& path, platform::Env& env) const;

 private:
  void Rebuild();
  bool Passes(const ReportRow& row) const;

  std::vector<ReportRow> rows_;
  std::vector<std::size_t> order_;  // every row, sorted
  std::vector<std::size_t> shown_;  // order_ filtered
  std::optional<ReportColumn> sortColumn_;
  bool ascending_ = true;
  std::optional<ImportOutcome> filter_;
  bool warningsOnly_ = false;
  const char* unit_ = "";
  bool undoNotKept_ = false;
  std::string source_;
};
