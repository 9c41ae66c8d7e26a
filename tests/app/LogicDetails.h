// What the details dialog's logic shows after a run of the window's logic: its summary, its column
// titles and every row's cells, found by running both against views that show nothing. A view's
// test compares what its dialog shows with it instead of spelling a run's outcomes or the report's
// columns, which a new row column may change.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "LogicLog.h"
#include "app/DetailsDialogLogic.h"
#include "app/MainDialogLogic.h"

namespace apptest {

struct ShownDetails {
  std::string summary;
  std::vector<std::string> columns;
  std::vector<std::vector<std::string>> rows;  // in file order, each a cell per column

  // One column's cells, top to bottom.
  std::vector<std::string> Column(std::size_t column) const {
    std::vector<std::string> cells;
    for (const std::vector<std::string>& row : rows) cells.push_back(row.at(column));
    return cells;
  }
};

// Records what the details dialog's logic tells it; chooses no file.
class RecordingDetailsView final : public DetailsDialogView {
 public:
  void SetTitle(const std::string&) override {}
  void SetColumns(const std::vector<std::string>& titles) override { columns = titles; }
  void ShowRows(std::size_t) override {}
  void SetSortMark(int, bool) override {}
  void SetFilterChoices(const std::vector<std::string>&, int) override {}
  void SetSummary(const std::string& text) override { summary = text; }
  ON_wString ChooseCsvFile(const ON_wString&, const ON_wString&) override { return {}; }
  void ShowMessage(const std::string&) override {}

  std::vector<std::string> columns;
  std::string summary;
};

// The details dialog as it opens over rows.
inline ShownDetails DetailsOf(ImportDetails& rows, bool preview) {
  RecordingDetailsView view;
  DetailsDialogLogic logic(view, rows, preview);
  logic.OnInitDialog();
  ShownDetails shown{view.summary, view.columns, {}};
  for (std::size_t row = 0; row < logic.RowCount(); ++row) {
    std::vector<std::string>& cells = shown.rows.emplace_back();
    for (int column = 0; column < DetailsDialogLogic::ColumnCount(); ++column) {
      cells.push_back(logic.CellText(row, column));
    }
  }
  return shown;
}

// The details dialog after the main dialog starts with path in its path box, the user does what act
// does and then presses "Details...". The run is real, as LogicLog's: the caller puts back what the
// view's run must start from.
inline ShownDetails LogicDetails(
    const ON_wString& path,
    const std::function<void(MainDialogLogic&)>& act = [](MainDialogLogic& logic) { logic.OnBeginConversion(); }) {
  HeadlessView view(path);
  ShownDetails shown;
  view.onShowDetails = [&](ImportDetails& rows, bool preview) { shown = DetailsOf(rows, preview); };
  MainDialogLogic logic(view);
  logic.OnInitDialog();
  act(logic);
  logic.OnDetails();
  return shown;
}

}  // namespace apptest
