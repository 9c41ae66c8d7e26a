// What the details dialog decides, once for every window toolkit: its columns (the report's), the
// rows in the order and selection asked for (a click on a column sorts by it, a second click
// reverses; a choice of one outcome filters), the summary line, and "Save as CSV...", which writes
// the file that veltrana-import --report writes. The views (Qt table view, Win32 report-mode list
// view) pull each visible cell through CellText, so 100,000 rows cost no more to show than 20.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/ON_wString.h"

class ImportDetails;
class StatusLog;
namespace platform {
class Env;
}

class DetailsDialogView {
 public:
  virtual ~DetailsDialogView() = default;
  // The window's title.
  virtual void SetTitle(const std::string& title) = 0;
  // The column titles, in order, once before any row.
  virtual void SetColumns(const std::vector<std::string>& titles) = 0;
  // The table now has rows rows; every cell is to be fetched again (DetailsDialogLogic::CellText).
  virtual void ShowRows(std::size_t rows) = 0;
  // The column the rows are sorted by and its direction; column -1: file order, no mark.
  virtual void SetSortMark(int column, bool ascending) = 0;
  // The filter's choices and the selected one.
  virtual void SetFilterChoices(const std::vector<std::string>& choices, int selected) = 0;
  virtual void SetSummary(const std::string& text) = 0;
  // The save-file dialog for a CSV file (window::kSaveDialogTitle, window::kCsvFilters), opened in
  // folder (empty: the current folder) and suggesting name: the chosen path, empty when cancelled.
  virtual ON_wString ChooseCsvFile(const ON_wString& folder, const ON_wString& suggestedName) = 0;
  // A message box with OK.
  virtual void ShowMessage(const std::string& text) = 0;
};

class DetailsDialogLogic {
 public:
  // The dialog's texts (UTF-8).
  static const char kTitle[];         // after a conversion
  static const char kPreviewTitle[];  // after "Preview"
  static const char kSaveButton[];
  static const char kFilterLabel[];
  static const char kAllOutcomes[];
  static const char kSuggestedCsvName[];

  // details must outlive the logic; the dialog's sort and filter change its view, not its rows.
  // log: the main window's, which confirms a saved CSV (none: no confirmation). env: where "Save as
  // CSV..." writes (the host's unless a test passes its own).
  DetailsDialogLogic(DetailsDialogView& view, ImportDetails& details, bool preview, StatusLog* log = nullptr);
  DetailsDialogLogic(DetailsDialogView& view, ImportDetails& details, bool preview, StatusLog* log, platform::Env& env)
      : view_(view), details_(details), preview_(preview), log_(log), env_(env) {}

  // Title, columns, filter, summary and the rows in file order.
  void OnInitDialog();
  // A click on a column's header: sorts by it ascending, or reverses it when it is already the one.
  void OnColumnClicked(int column);
  // The filter's choice: 0 every outcome, then added, left out, duplicate, clashes, replaced, and
  // the rows with warnings.
  void OnFilterChosen(int choice);
  // "Save as CSV...": asks for a file and writes the report's CSV into it (every row, file order).
  void OnSaveAsCsv();

  // The rows shown now, and the text of one cell (row in the order shown).
  std::size_t RowCount() const;
  std::string CellText(std::size_t row, int column) const;
  static int ColumnCount();
  // Whether a column holds numbers (shown right-aligned).
  static bool IsNumberColumn(int column);
  // The widest text the column holds, which the views measure (with the title) for its width: a
  // number as wide as any the row writer writes, else the longest cell (at most 40 characters).
  std::string ColumnSample(int column) const;
  // "12 materials: 8 added, 2 left out, 2 duplicate", then ", 1 clash", ", 1 replaced",
  // ", 1 with warnings" for those there are.
  std::string Summary() const;
  // What path is when a report may not be written over it, as --report refuses it (the window's
  // materials library, the material file converted, any material file, a scratch file, a file kept
  // beside the library): "the materials library", ...; null for any other file.
  const char* LibraryFileNamed(const std::string& path) const;

 private:
  void ShowView();

  DetailsDialogView& view_;
  ImportDetails& details_;
  bool preview_;
  StatusLog* log_;
  platform::Env& env_;
};
