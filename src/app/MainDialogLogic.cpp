// The main window's behaviour, toolkit-free.
#include "app/MainDialogLogic.h"

#include <string>

#include "app/ControlIds.h"
#include "conversion/ImportOutcome.h"
#include "conversion/LibraryLock.h"
#include "conversion/RunConversion.h"
#include "platform/AppData.h"

const char16_t MainDialogLogic::kWaitingLine[] = u"\r\nWaiting for another conversion of this library to finish...";
const char MainDialogLogic::kUsage[] = "Usage: veltrana-importer [--] [FILE]\n";

namespace {

// Passes positions on and keeps the last one, so that the window knows how the run ended.
class LastPosition final : public ProgressReporter {
 public:
  explicit LastPosition(ProgressReporter& shown) : shown_(shown) {}
  void SetPosition(int position) override {
    last = position;
    shown_.SetPosition(position);
  }
  int last = -1;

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

ON_wString Utf8(const std::string& text) {
  ON_wString wide;
  wide = text.c_str();
  return wide;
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

void MainDialogLogic::OnBeginConversion() {
  if (converting_) return;
  converting_ = true;
  // The text goes to the run exactly as typed or chosen: no trimming.
  const ON_wString sourcePath = view_.PathBoxText();
  view_.SetProgressRange(0, 100);
  StatusLog& log = view_.Log();
  LastPosition progress(view_.Progress());
  ConversionSummary summary;
  {
    // Another conversion of the same library (a second window, or veltrana-import) may hold the
    // library lock: the log says so, and the window keeps painting and moving until it is free.
    WaitBinding wait(log, view_);
    // Runs to its end on this (the interface) thread; the user's input waits until it returns.
    summary = RunConversion(sourcePath, log, progress, ConversionOptions(), env_);
  }
  // A plainly wrong result must not pass silently: one more line after "Done." (the log is left as
  // the run wrote it otherwise).
  if (summary.denseRows > 0 && progress.last == 100) {
    ON_wString line(u"\r\n");
    line.Append(Utf8(DenseRowsWarning(summary.denseRows, true)));
    log.Append(line);
  }
  converting_ = false;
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
  static const std::vector<MenuEntry> entries{{IDM_ABOUTBOX, IDS_ABOUTBOX, TEXT_ABOUT_ENTRY}};
  return entries;
}

bool MainDialogLogic::OnMenuCommand(int command) {
  if (command != IDM_ABOUTBOX) return false;
  if (!converting_) view_.ShowAboutBox();
  return true;
}

std::vector<MainDialogLogic::FileFilter> MainDialogLogic::SourceFileFilters() {
  // The third description begins with a space, as it always has.
  return {
      {u"SLDMAT Files (*.sldmat)", u"*.sldmat"},
      {u"Text files (*.txt)", u"*.txt"},
      {u" XML files (*.xml)", u"*.xml"},
#ifdef _WIN32
      {u"All Files (*.*)", u"*.*"},
#else
      // "*.*" would hide every file without a dot in its name here; "*" is all files.
      {u"All Files (*)", u"*"},
#endif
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
