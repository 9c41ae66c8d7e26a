// veltrana-import: converts SolidWorks material files into the Veltrana materials library from a
// terminal or a script. It only binds the run's two sinks to standard output and standard error.
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "conversion/LibraryLock.h"
#include "conversion/MaterialConverter.h"
#include "conversion/RunConversion.h"
#include "platform/AppData.h"
#include "platform/Console.h"

namespace {

const char kUsage[] =
    "Usage: veltrana-import [--] FILE...\n"
    "       veltrana-import --help | --version\n";

const char kHelp[] =
    "Adds the usable materials of each SolidWorks material FILE, in order, to the Veltrana\n"
    "materials library and removes duplicate rows. The status log goes to standard output.\n"
    "\n"
    "Options:\n"
    "  --help      show this help and the library path, then exit\n"
    "  --version   show the version, then exit\n"
    "  --          end of options (for a FILE whose name starts with '-')\n"
    "\n"
    "Exit status: 0 when every conversion ended with \"Done.\", 1 when any failed,\n"
    "2 for a usage error.\n";

// A one-line bar on standard error, drawn only when that is a terminal. It always remembers the
// last position, which tells how the run ended.
class TerminalProgress : public ProgressReporter {
 public:
  TerminalProgress() : enabled_(platform::StandardErrorIsTerminal()) {}

  void SetPosition(int position) override {
    position_ = position;
    Draw();
  }
  int LastPosition() const { return position_; }
  bool Enabled() const { return enabled_; }

  void Draw() {
    if (!enabled_ || position_ < 0) return;
    constexpr int kWidth = 40;
    const int filled = position_ * kWidth / 100;
    std::string bar =
        "\r[" + std::string(filled, '#') + std::string(kWidth - filled, '.') + "] " + std::to_string(position_) + "%";
    platform::WriteStandardError(bar);
    visible_ = true;
  }
  void Hide() {
    if (!visible_) return;
    platform::WriteStandardError("\r\033[K");
    visible_ = false;
  }
  void StartRun() { position_ = -1; }
  void EndRun() { Hide(); }

 private:
  bool enabled_;
  bool visible_ = false;
  int position_ = -1;
};

// The status log as UTF-8 on standard output, each CR LF as one line feed. SetText starts a new
// run's log, which on a stream simply continues the output. While the bar is on the terminal, text
// goes out a whole line at a time so that the bar never overwrites a half-written line.
class StdoutLog : public StatusLog {
 public:
  explicit StdoutLog(TerminalProgress& bar) : bar_(bar) {}

  void SetText(const ON_wString& text) override { Write(text); }
  void Append(const ON_wString& text) override { Write(text); }

  void EndRun() {
    if (pendingCarriageReturn_) held_.push_back('\r');
    pendingCarriageReturn_ = false;
    held_.push_back('\n');
    Emit(held_.size());
  }

 private:
  void Write(const ON_wString& text) {
    const ON_String narrow(text);
    for (char c : narrow.str()) {
      if (pendingCarriageReturn_) {
        pendingCarriageReturn_ = false;
        if (c == '\n') {
          held_.push_back('\n');
          continue;
        }
        held_.push_back('\r');
      }
      if (c == '\r') {
        pendingCarriageReturn_ = true;
        continue;
      }
      held_.push_back(c);
    }
    if (!bar_.Enabled()) {
      Emit(held_.size());
    } else {
      const std::size_t lastFeed = held_.rfind('\n');
      if (lastFeed != std::string::npos) Emit(lastFeed + 1);
    }
  }

  void Emit(std::size_t count) {
    if (count == 0) return;
    bar_.Hide();
    platform::WriteStandardOutput(std::string_view(held_.data(), count));
    held_.erase(0, count);
    bar_.Draw();
  }

  TerminalProgress& bar_;
  std::string held_;
  bool pendingCarriageReturn_ = false;
};

void PrintLibraryLocation() {
  ON_wString location;
  if (!MaterialConverter::LibraryLocation(location)) {
#ifdef _WIN32
    platform::WriteStandardOutput("Library: none (no application-data folder)\n");
#else
    platform::WriteStandardOutput("Library: none (no application-data folder: set XDG_DATA_HOME or HOME)\n");
#endif
    return;
  }
  const ON_String narrow(location);
  platform::WriteStandardOutput("Library: " + narrow.str() +
                                (platform::PathExists(location) ? " (found)\n" : " (not found)\n"));
}

int UsageError(const char* message, const char* argument) {
  platform::WriteStandardError(std::string("veltrana-import: ") + message + argument + "\n" + kUsage);
  return 2;
}

int RunTool(int argc, char** argv) {
  // A reader that goes away must not cut a conversion short between its stages.
  platform::IgnoreBrokenPipe();

  std::vector<const char*> files;
  bool help = false;
  bool version = false;
  bool optionsEnded = false;
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (optionsEnded || arg[0] != '-' || std::strcmp(arg, "-") == 0) {
      files.push_back(arg);
    } else if (std::strcmp(arg, "--") == 0) {
      optionsEnded = true;
    } else if (std::strcmp(arg, "--help") == 0) {
      help = true;
    } else if (std::strcmp(arg, "--version") == 0) {
      version = true;
    } else {
      return UsageError("unknown option ", arg);
    }
  }
  if (help) {
    platform::WriteStandardOutput(std::string(kUsage) + kHelp + "\n");
    PrintLibraryLocation();
    return 0;
  }
  if (version) {
    platform::WriteStandardOutput("veltrana-import " VELTRANA_VERSION "\n");
    return 0;
  }
  if (files.empty()) return UsageError("no FILE given", "");

  TerminalProgress progress;
  StdoutLog log(progress);
  SetLibraryLockWaitNotifier([&progress] {
    progress.Hide();
    platform::WriteStandardError("Waiting for another conversion of this library to finish...\n");
    progress.Draw();
  });
  bool allDone = true;
  for (const char* file : files) {
    ON_wString path;
    path = file;
    progress.StartRun();
    RunConversion(path, log, progress);
    log.EndRun();
    progress.EndRun();
    if (progress.LastPosition() != 100) allDone = false;
  }
  return allDone ? 0 : 1;
}

}  // namespace

#ifdef _WIN32
// Windows hands the command line over as wide text. Each argument goes on in its UTF-8 form, the
// narrow form of every path this program holds, so a name outside the ANSI code page still opens.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> narrow;
  narrow.reserve(static_cast<std::size_t>(argc));
  for (int i = 0; i < argc; ++i) {
    ON_wString wide;
    for (const wchar_t* p = argv[i]; *p; ++p) wide += static_cast<char16_t>(*p);
    narrow.push_back(ON_String(wide).str());
  }
  std::vector<char*> pointers;
  for (std::string& arg : narrow) pointers.push_back(arg.data());
  pointers.push_back(nullptr);
  return RunTool(argc, pointers.data());
}
#else
int main(int argc, char** argv) { return RunTool(argc, argv); }
#endif
