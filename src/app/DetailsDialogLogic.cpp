// The details dialog's behaviour, toolkit-free.
#include "app/DetailsDialogLogic.h"

#include <iterator>
#include <optional>

#include "app/DensityRepairChoice.h"
#include "app/WindowTexts.h"
#include "conversion/ImportDetails.h"
#include "conversion/ImportOutcome.h"
#include "conversion/ImportReport.h"
#include "conversion/LibraryFiles.h"
#include "conversion/ReportGuard.h"
#include "conversion/StatusLog.h"
#include "conversion/UndoState.h"
#include "platform/Env.h"
#include "platform/Path.h"

const char DetailsDialogLogic::kTitle[] = "Details of the last conversion";
const char DetailsDialogLogic::kPreviewTitle[] = "Preview: what a conversion would do (nothing was changed)";
const char DetailsDialogLogic::kSaveButton[] = "Save as CSV...";
const char DetailsDialogLogic::kFilterLabel[] = "Show:";
const char DetailsDialogLogic::kAllOutcomes[] = "all outcomes";
const char DetailsDialogLogic::kSuggestedCsvName[] = "report.csv";

namespace {

// The filter's choices after "all outcomes": one outcome each, then the rows with warnings.
struct FilterChoice {
  std::optional<ImportOutcome> outcome;  // none: the rows with warnings
  const char* text;
};
const FilterChoice kFilterChoices[] = {
    {ImportOutcome::Added, "added"},   {ImportOutcome::LeftOut, "left out"},  {ImportOutcome::Duplicate, "duplicate"},
    {ImportOutcome::Clash, "clashes"}, {ImportOutcome::Replaced, "replaced"}, {std::nullopt, "warnings"},
};
constexpr int kChoices = static_cast<int>(std::size(kFilterChoices));

}  // namespace

DetailsDialogLogic::DetailsDialogLogic(DetailsDialogView& view, ImportDetails& details, bool preview, StatusLog* log)
    : DetailsDialogLogic(view, details, preview, log, platform::Env::Default()) {}

std::size_t DetailsDialogLogic::RowCount() const { return details_.Shown().size(); }

int DetailsDialogLogic::ColumnCount() { return static_cast<int>(kReportColumns); }

void DetailsDialogLogic::OnInitDialog() {
  view_.SetTitle(preview_ ? kPreviewTitle : kTitle);
  std::vector<std::string> titles;
  for (int c = 0; c < ColumnCount(); ++c) titles.emplace_back(ReportColumnTitle(static_cast<ReportColumn>(c)));
  view_.SetColumns(titles);
  std::vector<std::string> choices{kAllOutcomes};
  for (const FilterChoice& choice : kFilterChoices) choices.emplace_back(choice.text);
  int selected = 0;
  for (int i = 0; i < kChoices; ++i) {
    const FilterChoice& choice = kFilterChoices[i];
    if (choice.outcome ? details_.Filter() == choice.outcome : details_.WarningsOnly()) selected = i + 1;
  }
  view_.SetFilterChoices(choices, selected);
  view_.SetSummary(Summary());
  ShowView();
}

void DetailsDialogLogic::OnColumnClicked(int column) {
  if (column < 0 || column >= ColumnCount()) return;
  const auto chosen = static_cast<ReportColumn>(column);
  const bool ascending = details_.SortColumn() == chosen ? !details_.SortAscending() : true;
  details_.SortBy(chosen, ascending);
  ShowView();
}

void DetailsDialogLogic::OnFilterChosen(int choice) {
  if (choice < 0 || choice > kChoices) return;
  if (choice > 0 && !kFilterChoices[choice - 1].outcome) {
    details_.FilterToWarnings();
  } else {
    details_.FilterTo(choice == 0 ? std::nullopt : kFilterChoices[choice - 1].outcome);
  }
  ShowView();
}

void DetailsDialogLogic::OnSaveAsCsv() {
  ON_wString suggested;
  suggested = kSuggestedCsvName;
  const ON_wString path = view_.ChooseCsvFile(window::LastCsvFolder(), suggested);
  if (path.IsEmpty()) return;
  const ON_String narrow = platform::NarrowPath(path);
  // The save dialog asks before it overwrites, but a yes there must not put a report where the
  // library or a material file was: what --report refuses is refused here, by the same check.
  if (const char* what = LibraryFileNamed(narrow.str())) {
    view_.ShowMessage("Couldn't write the file " + narrow.str() + ": it is " + what + ". Nothing was saved.");
    return;
  }
  if (!details_.SaveCsv(narrow.str(), env_)) {
    view_.ShowMessage("Couldn't write the file " + narrow.str() + ". Nothing was saved.");
    return;
  }
  window::RememberCsvFolder(path);
  if (log_ == nullptr) return;
  // The name only, cut to the log's width: the user has just chosen the folder.
  const std::size_t slash = narrow.str().find_last_of(
#ifdef _WIN32
      "\\/"
#else
      "/"
#endif
  );
  const std::string name = slash == std::string::npos ? narrow.str() : narrow.str().substr(slash + 1);
  ON_wString line;
  line = ("\r\n" + window::CutToWidth("Saved as CSV: " + name, window::kLogLineWidth)).c_str();
  log_->Append(line);
}

std::string DetailsDialogLogic::ColumnSample(int column) const {
  if (column < 0 || column >= ColumnCount()) return {};
  // The row writer's widest number: sign, six digits and a three-digit exponent.
  if (IsNumberColumn(column)) return "-8.88888e+888";
  std::string widest;
  std::size_t widestLength = 0;
  for (const ReportRow& row : details_.Rows()) {
    std::string text = window::CutToWidth(row.Text(static_cast<ReportColumn>(column)), 40);
    std::size_t length = 0;
    for (char c : text) length += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (length > widestLength) {
      widestLength = length;
      widest = std::move(text);
    }
  }
  return widest;
}

const char* DetailsDialogLogic::LibraryFileNamed(const std::string& path) const {
  ON_wString location;
  const std::string library = LibraryLocation(location) ? platform::NarrowPath(location).str() : "";
  switch (FindReportClash(env_, path, library, {details_.Source()})) {
    case ReportClash::Library:
      return "the materials library";
    case ReportClash::Source:
      return "the material file converted";
    case ReportClash::MaterialFile:
      return "a material file";
    case ReportClash::Scratch:
      return "a scratch file of the conversion";
    case ReportClash::KeptBeside:
      return "a file the conversions keep beside the materials library";
    case ReportClash::None:
      break;
  }
  return nullptr;
}

std::string DetailsDialogLogic::CellText(std::size_t row, int column) const {
  const std::vector<std::size_t>& shown = details_.Shown();
  if (row >= shown.size() || column < 0 || column >= ColumnCount()) return {};
  return details_.Rows()[shown[row]].Text(static_cast<ReportColumn>(column));
}

bool DetailsDialogLogic::IsNumberColumn(int column) {
  return column >= 0 && IsNumberReportColumn(static_cast<ReportColumn>(column));
}

std::string DetailsDialogLogic::Summary() const {
  const std::size_t total = details_.Rows().size();
  std::string text = std::to_string(total) + (total == 1 ? " material: " : " materials: ");
  for (int i = 0; i < kChoices; ++i) {
    const FilterChoice& choice = kFilterChoices[i];
    const std::size_t count = choice.outcome ? details_.Count(*choice.outcome) : details_.CountWithWarnings();
    // The first three always; the others only when there are any.
    if (i >= 3 && count == 0) continue;
    if (i > 0) text += ", ";
    text += std::to_string(count) + " " + (choice.outcome ? ImportOutcomeText(*choice.outcome) : "with warnings");
  }
  if (details_.UndoNotKept()) text += std::string(". ") + kUndoNotKept;
  return text;
}

void DetailsDialogLogic::ShowView() {
  const std::optional<ReportColumn> column = details_.SortColumn();
  view_.SetSortMark(column ? static_cast<int>(*column) : -1, details_.SortAscending());
  view_.ShowRows(RowCount());
}
