// The details rows, their view and their CSV file.
#include "ImportDetails.h"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "LineFile.h"
#include "platform/Env.h"

void ImportDetails::OnMaterial(const KV_MaterialProperties& record, ImportOutcome outcome, unsigned missing,
                               const KV_MaterialProperties* kept) {
  rows_.push_back(ReportRow::From(record, outcome, missing, unit_, kept));
  // A row that arrives after a sort was chosen would break that order: back to file order.
  if (sortColumn_) return ClearSort();
  order_.push_back(rows_.size() - 1);
  if (Passes(rows_.back())) shown_.push_back(rows_.size() - 1);
}

void ImportDetails::Clear() {
  rows_.clear();
  order_.clear();
  shown_.clear();
  sortColumn_.reset();
  ascending_ = true;
  filter_.reset();
  warningsOnly_ = false;
  unit_ = "";
  undoNotKept_ = false;
  source_.clear();
}

void ImportDetails::SortBy(ReportColumn column, bool ascending) {
  sortColumn_ = column;
  ascending_ = ascending;
  order_.resize(rows_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  if (!rows_.empty() && rows_.front().Number(column)) {
    // Not-a-number sorts last either way, which keeps the order strict.
    auto less = [&](std::size_t a, std::size_t b) {
      const double x = *rows_[a].Number(column);
      const double y = *rows_[b].Number(column);
      if (std::isnan(x) || std::isnan(y)) return !std::isnan(x) && std::isnan(y);
      return ascending ? x < y : y < x;
    };
    std::stable_sort(order_.begin(), order_.end(), less);
  } else {
    // Each text once, not once per comparison: 100,000 rows sort in a blink.
    std::vector<std::string> keys;
    keys.reserve(rows_.size());
    for (const ReportRow& row : rows_) keys.push_back(row.Text(column));
    auto less = [&](std::size_t a, std::size_t b) { return ascending ? keys[a] < keys[b] : keys[b] < keys[a]; };
    std::stable_sort(order_.begin(), order_.end(), less);
  }
  Rebuild();
}

void ImportDetails::ClearSort() {
  sortColumn_.reset();
  ascending_ = true;
  order_.resize(rows_.size());
  std::iota(order_.begin(), order_.end(), std::size_t{0});
  Rebuild();
}

void ImportDetails::FilterTo(std::optional<ImportOutcome> outcome) {
  filter_ = outcome;
  warningsOnly_ = false;
  Rebuild();
}

void ImportDetails::FilterToWarnings() {
  filter_.reset();
  warningsOnly_ = true;
  Rebuild();
}

bool ImportDetails::Passes(const ReportRow& row) const {
  if (warningsOnly_) return !row.warnings.empty();
  return !filter_ || row.outcome == *filter_;
}

std::size_t ImportDetails::CountWithWarnings() const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [](const ReportRow& row) { return !row.warnings.empty(); }));
}

std::size_t ImportDetails::Count(ImportOutcome outcome) const {
  return static_cast<std::size_t>(
      std::count_if(rows_.begin(), rows_.end(), [&](const ReportRow& row) { return row.outcome == outcome; }));
}

void ImportDetails::Rebuild() {
  shown_.clear();
  for (std::size_t i : order_) {
    if (Passes(rows_[i])) shown_.push_back(i);
  }
}

std::string ImportDetails::Csv() const {
  std::string out;
  AppendCsvHeader(out, false);
  for (const ReportRow& row : rows_) AppendCsvRow(out, row, false);
  return out;
}

bool ImportDetails::SaveCsv(const std::string& path) const { return SaveCsv(path, platform::Env::Default()); }

bool ImportDetails::SaveCsv(const std::string& path, platform::Env& env) const {
  return WriteWholeFile(path, Csv(), env);
}
