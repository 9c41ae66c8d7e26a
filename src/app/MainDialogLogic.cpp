// The main window's behaviour, toolkit-free.
#include "app/MainDialogLogic.h"

#include <string>

#include "app/ControlIds.h"
#include "app/DensityRepairChoice.h"
#include "app/WindowTexts.h"
#include "conversion/ImportDetails.h"
#include "conversion/LibraryFiles.h"
#include "conversion/LockWait.h"
#include "conversion/ProgressReporter.h"
#include "conversion/RunConversion.h"
#include "conversion/StatusLog.h"
#include "conversion/UndoState.h"
#include "platform/AppData.h"
#include "platform/Env.h"
#include "platform/Path.h"

const char16_t MainDialogLogic::kWaitingLine[] = u"\r\nWaiting for another conversion of this library to finish...";
const char MainDialogLogic::kUsage[] = "Usage: veltrana-importer [--] [FILE]\n";
const char MainDialogLogic::kHelp[] =
    "Usage: veltrana-importer [--] [FILE]\n"
    "Opens the window of the Veltrana Material Importer; FILE, a SolidWorks material file,\n"
    "goes into its path box, ready to convert into the materials library (nothing runs\n"
    "until \"Begin conversion!\" is pressed). veltrana-import converts from scripts.\n"
    "  --help  print this help and exit\n";
const char16_t MainDialogLogic::kPreviewFirstLine[] = u"Preview: what a conversion would write (no file changes).";
const char16_t MainDialogLogic::kPreviewLine[] = u"\r\nPreview: no file was changed.";

MainDialogLogic::MainDialogLogic(MainDialogView& view) : MainDialogLogic(view, platform::Env::Default()) {}

MainDialogLogic::MainDialogLogic(MainDialogView& view, platform::Env& env)
    : view_(view),
      env_(env),
      lastDetails_(std::make_unique<ImportDetails>()),
      previewDetails_(std::make_unique<ImportDetails>()) {}

MainDialogLogic::~MainDialogLogic() = default;

namespace {

// Passes positions on and keeps the last one, so that the window knows how the run ended.
class LastPosition final : public ProgressReporter {
 public:
  explicit LastPosition(ProgressReporter& shown) : shown_(shown) {}
  void SetPosition(int position) override {
    last = position;
    if (position > highest) highest = position;
    shown_.SetPosition(position);
  }
  int last = -1;
  int highest = -1;  // 20 and above: the source was open and the import ran

 private:
  ProgressReporter& shown_;
};

// The lock's notifier and pump belong to one run of one window; cleared however the run ends.
class WaitBinding {
 public:
  WaitBinding(StatusLog& log, MainDialogView& view) {
    SetLibraryLockWaitNotifier([&log] { log.Append(ON_wString(MainDialogLogic::kWaitingLine)); });
    SetLibraryLockWaitPump([&view] { view.ProcessPendingEvents(); });
  }
  ~WaitBinding() {
    SetLibraryLockWaitPump(nullptr);
    SetLibraryLockWaitNotifier(nullptr);
  }
  WaitBinding(const WaitBinding&) = delete;
  WaitBinding& operator=(const WaitBinding&) = delete;
};

// The repair's question goes to the view's own yes/no box.
class ViewPrompt final : public window::RepairPrompt {
 public:
  explicit ViewPrompt(MainDialogView& view) : view_(view) {}
  bool Confirm(const ON_wString& question) override { return view_.Confirm(question); }

 private:
  MainDialogView& view_;
};

// A preview's log: its first line says so, before whatever the run it imitates writes.
class PreviewLog final : public StatusLog {
 public:
  explicit PreviewLog(StatusLog& shown) : shown_(shown) {
    shown_.SetText(ON_wString(MainDialogLogic::kPreviewFirstLine));
  }
  void SetText(const ON_wString& text) override {
    ON_wString whole(MainDialogLogic::kPreviewFirstLine);
    whole.Append(ON_wString(u"\r\n"));
    whole.Append(text);
    shown_.SetText(whole);
  }
  void Append(const ON_wString& text) override { shown_.Append(text); }

 private:
  StatusLog& shown_;
};

#ifdef _WIN32
constexpr window::MenuPlace kMenuPlace = window::MenuPlace::SystemMenu;
#else
constexpr window::MenuPlace kMenuPlace = window::MenuPlace::ContextMenu;
#endif

ON_wString Utf8(const std::string& text) {
  ON_wString wide;
  wide = text.c_str();
  return wide;
}

// The undone conversion's file by its name (the question before named its whole path), cut to fit.
std::string FileLine(const UndoRecord& record) {
  if (record.densitiesRepaired > 0 || record.source.empty()) return {};
  std::size_t start = record.source.find_last_of(
#ifdef _WIN32
      "\\/"
#else
      "/"
#endif
  );
  start = start == std::string::npos ? 0 : start + 1;
  return "\r\n" + window::CutToWidth("File: " + record.source.substr(start), window::kLogLineWidth);
}

}  // namespace

void MainDialogLogic::OnInitDialog() {
  view_.EnableBeginConversion(false);
  view_.Log().SetText(Utf8(TEXT_READY));
}

void MainDialogLogic::OnPathChanged() { view_.EnableBeginConversion(!view_.PathBoxText().IsEmpty()); }

void MainDialogLogic::OnBrowse() {
  if (converting_) return;
  const ON_wString path = view_.ChooseSourceFile();
  // The change of text enables "Begin conversion!".
  if (!path.IsEmpty()) view_.SetPathBoxText(path);
}

void MainDialogLogic::OnPathBoxEnter() {
  if (converting_ || view_.PathBoxText().IsEmpty()) return;
  OnBeginConversion();
}

void MainDialogLogic::OnBeginConversion() { Convert(false); }

std::string MainDialogLogic::ReplaceQuestion(const std::string& path) {
  return "Convert, replacing clashing rows?\n\nFile: " + path +
         "\n\nA material whose name (its first 40 characters) a row of the library already has, but with "
         "other values, replaces that row instead of being dropped. \"Undo last conversion...\" takes it back.";
}

void MainDialogLogic::OnConvertReplacing() {
  if (converting_) return;
  const ON_wString path = view_.PathBoxText();
  if (path.IsEmpty()) return;
  if (!view_.Confirm(Utf8(ReplaceQuestion(platform::NarrowPath(path).str())))) return;
  Convert(true);
}

void MainDialogLogic::Convert(bool replace) {
  if (converting_) return;
  converting_ = true;
  view_.EnableDetails(false);
  // The text goes to the run exactly as typed or chosen: no trimming.
  const ON_wString sourcePath = view_.PathBoxText();
  lastDetails_->Clear();
  lastDetails_->SetSource(platform::NarrowPath(sourcePath).str());
  ConversionOptions options;
  options.observer = lastDetails_.get();
  options.replaceClashes = replace;
  ConversionSummary summary;
  int last = -1;
  const bool imported = Run(sourcePath, view_.Log(), options, summary, last);
  // A plainly wrong result must not pass silently: a few short lines after "Done." that point to the
  // repair (the log is left as the run wrote it otherwise).
  const ON_wString dense = window::DenseRowsLines(summary, last, kMenuPlace);
  if (!dense.IsEmpty()) view_.Log().Append(dense);
  converting_ = false;
  view_.EnableDetails(imported);
}

bool MainDialogLogic::Run(const ON_wString& sourcePath, StatusLog& log, ConversionOptions& options,
                          ConversionSummary& summary, int& lastPosition) {
  view_.SetProgressRange(0, 100);
  LastPosition progress(view_.Progress());
  {
    // Another conversion of the same library (a second window, or veltrana-import) may hold the
    // library lock: the log says so, and the window keeps painting and moving until it is free.
    WaitBinding wait(log, view_);
    // Runs to its end on this (the interface) thread; the user's input waits until it returns.
    summary = RunConversion(sourcePath, log, progress, options, env_);
  }
  lastPosition = progress.last;
  return progress.highest >= 20;
}

void MainDialogLogic::OnDetails() {
  if (converting_) return;
  view_.ShowDetails(*lastDetails_, false);
}

std::string MainDialogLogic::UndoQuestion(const UndoRecord& record) {
  if (record.densitiesRepaired > 0) {
    return "Undo the last density repair of the materials library?\n\nRepaired: " + FormatUndoTime(record.time) +
           "\nDensities divided by 1000: " + std::to_string(record.densitiesRepaired) +
           "\n\nThe library is put back byte for byte as it was before that repair.";
  }
  return "Undo the last conversion of the materials library?\n\nFile: " + record.source +
         "\nConverted: " + FormatUndoTime(record.time) + "\nRows added: " + std::to_string(record.rowsAdded) +
         "\n\nThe library is put back byte for byte as it was before that conversion.";
}

void MainDialogLogic::OnUndo() {
  if (converting_) return;
  ON_wString location;
  UndoRecord record;
  UndoResult result = UndoResult::NoLibrary;
  if (LibraryLocation(location) && platform::PathExists(location)) {
    const std::string library = platform::NarrowPath(location).str();
    // Only a recorded conversion is worth a question; any other answer comes from the undo itself,
    // which then changes nothing.
    const bool recorded = ReadUndoRecord(library, record, env_);
    if (recorded && record.state == UndoRecord::State::Done && !view_.Confirm(Utf8(UndoQuestion(record)))) return;
    if (!recorded) {
      // Nothing the user could agree to: a conversion that ends while the undo waits for the lock
      // is not taken back unasked.
      result = UndoResult::NothingToUndo;
    } else {
      // The question may stay open for long, and the lock may be held by another conversion: only the
      // change read here, which the question named, may be undone.
      const UndoRecord confirmed = record;
      converting_ = true;
      {
        WaitBinding wait(view_.Log(), view_);
        result = UndoLastChange(library, record, env_, &confirmed);
      }
      converting_ = false;
    }
  }
  view_.Log().SetText(Utf8(UndoLogLines(result, record)));
  if (result == UndoResult::Undone) {
    // The undone conversion's materials are no longer in the library: "Details..." must not offer
    // them as the last conversion.
    lastDetails_->Clear();
    view_.EnableDetails(false);
  }
  const std::string whole = UndoResultText(result, record);
  if (result != UndoResult::Undone && whole != UndoLogLines(result, record)) view_.ShowMessage(Utf8(whole));
}

std::string MainDialogLogic::UndoLogLines(UndoResult result, const UndoRecord& record) {
  const bool repair = record.densitiesRepaired > 0;
  const std::string change = repair ? "the last density repair" : "the last conversion";
  const std::string notChanged = "\r\nThe library was not changed.";
  const std::string whole = UndoResultText(result, record);
  // The system's own sentence when it fits; else the result first, the reason after it.
  if (result != UndoResult::Undone && window::LongestLine(Utf8(whole).str()) <= window::kLogLineWidth) return whole;
  switch (result) {
    case UndoResult::Undone:
      return std::string("Undone: ") + (repair ? "the density repair of " : "the conversion of ") +
             FormatUndoTime(record.time) + ".\r\nThe library is as it was before." + FileLine(record);
    case UndoResult::NoLibrary:
      return "Nothing to undo: the materials library was not found.";
    case UndoResult::NothingToUndo:
      return "Nothing to undo: no conversion is recorded.";
    case UndoResult::AlreadyUndone:
      return "Nothing to undo: " + change + " was undone already.";
    case UndoResult::Unfinished:
      return "Cannot undo: the last conversion did not finish." + notChanged;
    case UndoResult::ChangedSince:
      return "Cannot undo: the library was changed since then." + notChanged;
    case UndoResult::StateDamaged:
      return "Cannot undo: the kept earlier state is missing or damaged." + notChanged;
    case UndoResult::WriteFailed:
      return "Cannot undo: couldn't write to materials file." + notChanged;
    case UndoResult::NoSpace:
      return "Cannot undo: not enough free space on the disk." + notChanged;
    case UndoResult::LockFailed:
      return "Cannot undo: couldn't lock the materials file." + notChanged;
  }
  return window::CutToWidth(whole, window::kLogLineWidth);
}

void MainDialogLogic::OnPreview() {
  if (converting_) return;
  converting_ = true;
  const ON_wString sourcePath = view_.PathBoxText();
  previewDetails_->Clear();
  previewDetails_->SetSource(platform::NarrowPath(sourcePath).str());
  ConversionOptions options;
  options.dryRun = true;
  options.observer = previewDetails_.get();
  ConversionSummary summary;
  int last = -1;
  bool imported = false;
  {
    PreviewLog log(view_.Log());
    imported = Run(sourcePath, log, options, summary, last);
  }
  view_.Log().Append(ON_wString(kPreviewLine));
  converting_ = false;
  if (imported) view_.ShowDetails(*previewDetails_, true);
}

ON_wString MainDialogLogic::DroppedPath(const std::vector<ON_wString>& paths) {
  if (paths.empty() || paths.front().IsEmpty() || platform::PathIsFolder(paths.front())) return {};
  return paths.front();
}

bool MainDialogLogic::OnDrop(const std::vector<ON_wString>& paths) {
  if (converting_) return false;
  const ON_wString path = DroppedPath(paths);
  if (path.IsEmpty()) return false;
  // Same effect as choosing the file: the change of text enables "Begin conversion!".
  view_.SetPathBoxText(path);
  return true;
}

void MainDialogLogic::OnStart(const CommandLine& commandLine) {
  // Only fills the path box, as typing would; the user still starts the conversion.
  if (!commandLine.sourcePath.IsEmpty()) view_.SetPathBoxText(commandLine.sourcePath);
}

const std::vector<MainDialogLogic::MenuEntry>& MainDialogLogic::MenuEntries() {
  static const std::vector<MenuEntry> entries{{IDM_UNDO, IDS_UNDO, TEXT_UNDO_ENTRY},
                                              {IDM_PREVIEW, IDS_PREVIEW, TEXT_PREVIEW_ENTRY},
                                              {IDM_REPLACE, IDS_REPLACE, TEXT_REPLACE_ENTRY},
                                              {IDM_REPAIR_DENSITIES, IDS_REPAIR_DENSITIES, TEXT_REPAIR_ENTRY},
                                              {IDM_ABOUTBOX, IDS_ABOUTBOX, TEXT_ABOUT_ENTRY}};
  return entries;
}

bool MainDialogLogic::OnMenuCommand(int command) {
  switch (command) {
    case IDM_ABOUTBOX:
      if (!converting_) view_.ShowAboutBox();
      return true;
    case IDM_UNDO:
      OnUndo();
      return true;
    case IDM_PREVIEW:
      OnPreview();
      return true;
    case IDM_REPAIR_DENSITIES:
      OnRepairDensities();
      return true;
    case IDM_REPLACE:
      OnConvertReplacing();
      return true;
    default:
      return false;
  }
}

void MainDialogLogic::OnRepairDensities() {
  if (converting_) return;
  // The repair rewrites the library as a conversion's commit does: the same guard, the same waiting.
  converting_ = true;
  view_.SetProgressRange(0, 100);
  {
    WaitBinding wait(view_.Log(), view_);
    ViewPrompt prompt(view_);
    window::OfferDensityRepair(prompt, view_.Log(), view_.Progress(), ON_wString(), env_);
  }
  converting_ = false;
}

std::vector<MainDialogLogic::FileFilter> MainDialogLogic::SourceFileFilters() {
  // The third description begins with a space, as it always has.
  return {
      {u"SLDMAT Files (*.sldmat)", u"*.sldmat"},
      {u"Text files (*.txt)", u"*.txt"},
      {u" XML files (*.xml)", u"*.xml"},
      window::kAllFilesFilter,
  };
}

MainDialogLogic::CommandLine MainDialogLogic::ParseCommandLine(
    const std::vector<ON_wString>& arguments, const std::function<ON_wString(const ON_wString&)>& fullPath) {
  CommandLine result;
  std::vector<ON_wString> files;
  bool optionsEnded = false;
  for (const ON_wString& argument : arguments) {
    const std::u16string& text = argument.str();
    if (!optionsEnded && text == u"--") {
      optionsEnded = true;
    } else if (!optionsEnded && text == u"--help") {
      result.help = true;
      return result;
    } else if (!optionsEnded && !text.empty() && text[0] == u'-' && text != u"-") {
      result.error = u"unknown option ";
      result.error.Append(argument);
      return result;
    } else {
      files.push_back(argument);
    }
  }
  if (files.size() > 1) {
    result.error = Utf8("only one FILE can be opened, " + std::to_string(files.size()) + " were given");
  } else if (files.size() == 1 && files.front().IsEmpty()) {
    result.error = u"the FILE name is empty";
  } else if (files.size() == 1) {
    // The path box shows what the file chooser would: the full path in the system's notation.
    result.sourcePath = fullPath(files.front());
  }
  return result;
}
