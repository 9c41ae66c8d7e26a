// What the main window decides, once for every window toolkit: when "Begin conversion!" is enabled,
// what a press runs and in what order, the log lines and bar positions that follow, the file
// chooser's filters, what a dropped file or the FILE argument does, the menu entries and what they
// run, and the waiting line with the events handled while another conversion holds the library.
// No toolkit header here: the Qt window (app/qt) and the native Windows window (app/win32) are
// views that show what they are told and forward what the user did.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/WindowTexts.h"
#include "platform/ON_wString.h"

class ImportDetails;
class ProgressReporter;
class StatusLog;
struct ConversionOptions;
struct ConversionSummary;
struct UndoRecord;
enum class UndoResult;
namespace platform {
class Env;
}

// What the main dialog's window shows and asks; one implementation per toolkit, and a fake in tests.
class MainDialogView {
 public:
  virtual ~MainDialogView() = default;

  // The whole text of the path box.
  virtual ON_wString PathBoxText() = 0;
  // Puts text into the path box as typing would; the view then reports the change (OnPathChanged).
  virtual void SetPathBoxText(const ON_wString& text) = 0;
  virtual void EnableBeginConversion(bool enabled) = 0;
  // The progress bar's range, low to high.
  virtual void SetProgressRange(int low, int high) = 0;
  // The status log and the progress bar as the run's two sinks; they live as long as the view.
  virtual StatusLog& Log() = 0;
  virtual ProgressReporter& Progress() = 0;
  // The open-file dialog with MainDialogLogic::SourceFileFilters, the first one selected: the chosen
  // file's full path, or an empty string when the user cancels.
  virtual ON_wString ChooseSourceFile() = 0;
  // The About box, modally; returns when it closes.
  virtual void ShowAboutBox() = 0;
  // Asks question (lines broken by LF) with a yes and a no answer, modally; true for yes.
  virtual bool Confirm(const ON_wString& question) = 0;
  // Handles what is pending for the window itself (painting, moving, minimising) and leaves the
  // user's input to the controls queued for later.
  virtual void ProcessPendingEvents() = 0;
  // "Details..." enabled or disabled.
  virtual void EnableDetails(bool enabled) = 0;
  // The details dialog (DetailsDialogLogic) over these rows, modally; preview: the rows of a dry
  // run. Returns when it closes. Its "Save as CSV..." confirms a saved file in Log().
  virtual void ShowDetails(ImportDetails& details, bool preview) = 0;
  // A message box with OK (lines broken by LF), modally: the whole sentence that the log's line
  // had to shorten.
  virtual void ShowMessage(const ON_wString& text) = 0;
};

class MainDialogLogic {
 public:
  // One entry of the open-file dialog's filter list: the text shown and the pattern it selects.
  using FileFilter = window::FileFilter;

  // An entry the window adds to its menu (the system menu on Windows, a context menu elsewhere).
  struct MenuEntry {
    int command;       // what OnMenuCommand takes
    int stringId;      // the resource string that holds the text, for windows that load it
    const char* text;  // UTF-8; "&" marks the mnemonic
  };

  // What the command line `veltrana-importer [--] [FILE]` asks of start-up.
  struct CommandLine {
    ON_wString sourcePath;  // FILE as a full path, for the path box; empty when none was given
    ON_wString error;       // a usage error, for standard error; empty when the command line is valid
    bool help = false;      // --help: print kHelp on standard output and end (status 0), no window
  };

  // The line the log gets while another conversion of the same library holds it.
  static const char16_t kWaitingLine[];
  // The usage line after a command-line error.
  static const char kUsage[];
  // What --help prints.
  static const char kHelp[];

  // env is where the conversions go (the host's unless a test passes its own).
  explicit MainDialogLogic(MainDialogView& view);
  explicit MainDialogLogic(MainDialogView& view, platform::Env& env);
  ~MainDialogLogic();
  MainDialogLogic(const MainDialogLogic&) = delete;
  MainDialogLogic& operator=(const MainDialogLogic&) = delete;

  // Dialog initialisation: "Begin conversion!" disabled and the log reading "Ready.".
  void OnInitDialog();
  // The path box changed: "Begin conversion!" is enabled whenever it holds any text, a lone space too.
  void OnPathChanged();
  // "SW material file...": the chosen file's path goes into the path box; a cancel changes nothing.
  void OnBrowse();
  // Enter in the path box: converts its text as "Begin conversion!" does; with an empty box it does
  // nothing. Never closes the window (the dialog's default OK would, and lose the typed path).
  void OnPathBoxEnter();
  // "Begin conversion!": runs one conversion of the path box's text, as it stands, to its end.
  // A press while a conversion runs (its events handled during a wait) does nothing.
  void OnBeginConversion();
  // A drop of these files (in order; a dropped item that is not a local file as an empty path):
  // the first goes into the path box when it names a file that is not a folder. True when taken.
  bool OnDrop(const std::vector<ON_wString>& paths);
  // What a drop of paths would put into the path box; empty when it would be refused.
  static ON_wString DroppedPath(const std::vector<ON_wString>& paths);
  // Start-up with the command line read: FILE goes into the path box, ready to convert (not run).
  void OnStart(const CommandLine& commandLine);
  // "Details...": the details dialog on the last conversion's material elements (enabled once a
  // conversion's import ran, successful or not).
  void OnDetails();
  // The menu's "Undo last conversion...": after a confirmation that names the file, the time and
  // the rows added (or the repair's time and count), puts the library back as it was before its
  // last conversion or density repair (UndoLastChange);
  // the log tells what was undone or why not. Nothing to confirm (nothing to undo, already undone):
  // the log says so at once.
  void OnUndo();
  // The menu's "Preview": runs the path box's file as a dry run (the log a conversion would write,
  // no file changed) and opens the details dialog on its result.
  void OnPreview();
  // The menu's "Repair densities...": counts with a dry run, asks, and repairs only on yes.
  void OnRepairDensities();
  // The menu's "Convert, replacing clashing rows...": asks (ReplaceQuestion), and on yes runs the
  // path box's file as "Begin conversion!" does, except that a material clashing with a library row
  // replaces that row (ConversionOptions::replaceClashes). Nothing to convert: nothing is asked.
  void OnConvertReplacing();
  // The confirmation's text for converting path with replacement.
  static std::string ReplaceQuestion(const std::string& path);
  // The confirmation's text for the change that record describes.
  static std::string UndoQuestion(const UndoRecord& record);
  // The log's lines after an undo: the result, essential first, in lines that fit the log; the
  // whole sentence (UndoResultText) goes to a message box when it does not fit.
  static std::string UndoLogLines(UndoResult result, const UndoRecord& record);
  // The log's first line during a preview, and its line after it.
  static const char16_t kPreviewFirstLine[];
  static const char16_t kPreviewLine[];

  // The entries of the window's menu, in order.
  static const std::vector<MenuEntry>& MenuEntries();
  // Runs a menu entry's command; false for a command that is not one of ours (the window's own).
  // While a conversion runs, ours do nothing.
  bool OnMenuCommand(int command);

  // The open-file dialog's filters, the first one selected: *.sldmat, *.txt, *.xml, all files.
  static std::vector<FileFilter> SourceFileFilters();

  // Reads the arguments after the program name. A relative FILE is made full by fullPath (the
  // host's rule, from the current folder). More than one FILE, an empty one or any option but "--"
  // is a usage error; "-" alone is a FILE, and so is everything after "--".
  static CommandLine ParseCommandLine(const std::vector<ON_wString>& arguments,
                                      const std::function<ON_wString(const ON_wString&)>& fullPath);

  // True while a conversion runs (its window may handle events while it waits for the library).
  bool IsConverting() const { return converting_; }
  // Whether the window may close now: not while a conversion runs.
  bool CanClose() const { return !converting_; }

 private:
  // Runs sourcePath with options to its end, the window handling its own events while the library
  // is busy; true when the import ran (whatever happened after it).
  bool Run(const ON_wString& sourcePath, StatusLog& log, ConversionOptions& options, ConversionSummary& summary,
           int& lastPosition);
  // A conversion of the path box's file with its log, bar and details (replace: --replace's rule).
  void Convert(bool replace);

  MainDialogView& view_;
  platform::Env& env_;
  bool converting_ = false;
  // The material elements of the last conversion and of the last preview.
  std::unique_ptr<ImportDetails> lastDetails_;
  std::unique_ptr<ImportDetails> previewDetails_;
};
