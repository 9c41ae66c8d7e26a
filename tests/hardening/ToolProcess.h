// Helpers of the hardening tests: temporary folders, whole-file reads and writes, and the
// veltrana-import binary run as a child process with its own folders and environment.
#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace hardening {

namespace fs = std::filesystem;

// A fresh folder under $TMPDIR (or /tmp), removed with everything in it by the destructor.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

std::string ReadFile(const fs::path& path);
void WriteFile(const fs::path& path, std::string_view bytes);
// Names of the entries of folder, sorted.
std::vector<std::string> ListFolder(const fs::path& folder);
// The same without the undo state a conversion keeps beside the library (".materials.txt.veltrana-undo"
// and ".materials.txt.veltrana-undo-before").
std::vector<std::string> ListFolderButUndoState(const fs::path& folder);

// A SolidWorks material file (UTF-8, LF, one tag per line) of count valid, distinct materials
// named "<prefix> <n>"; six lines per material.
std::string MaterialFile(int count, std::string_view prefix);
// Five header lines and rows rows, CR LF, as a library the tool was given by the product.
std::string LibraryText(int rows, std::string_view rowPrefix = "Existing");

// The five ways a run ends, as the last line of its log.
enum class Outcome { LibraryNotFound, SourceFailed, DuplicatesFailed, WriteFailed, Done, Unknown };
// The outcome whose closing line the log (the tool's standard output) ends with.
Outcome OutcomeOf(std::string_view log);
const char* OutcomeName(Outcome outcome);

// One place to convert into: XDG_DATA_HOME with Veltrana/materials.txt, and a working folder.
struct Sandbox {
  Sandbox();
  fs::path dataHome() const { return root.path() / "data"; }
  fs::path libraryFolder() const { return dataHome() / "Veltrana"; }
  fs::path library() const { return libraryFolder() / "materials.txt"; }
  fs::path work() const { return root.path() / "work"; }
  TempDir root;
};

struct ToolOptions {
  std::vector<std::string> args;
  fs::path cwd;
  // Added to (or replacing in) the test's own environment.
  std::vector<std::pair<std::string, std::string>> env;
  // When not negative (and the test runs as root), the tool runs as this user and group id. It then
  // runs from a copy in a temporary folder every user can enter, since that user may not reach the
  // build tree.
  int runAs = -1;
};

// Exit code of a child that could not become the user of ToolOptions::runAs.
constexpr int kCannotSwitchUser = 125;

// Options for one conversion of source into the sandbox's library.
ToolOptions ConvertInto(const Sandbox& box, const fs::path& source);

// veltrana-import as a running child process; its output is collected as it comes.
class ToolProcess {
 public:
  explicit ToolProcess(const ToolOptions& options);
  // Kills a child that still runs and reaps it.
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  // Collects output until text has appeared on standard output (or standard error), the child
  // closed both, or the timeout passed. True when the text appeared.
  bool WaitForStdout(std::string_view text, std::chrono::milliseconds timeout);
  bool WaitForStderr(std::string_view text, std::chrono::milliseconds timeout);
  void Kill();
  // Collects all output and reaps the child; the raw wait status. Kills the child after timeout.
  int Wait(std::chrono::milliseconds timeout = std::chrono::minutes(5));
  bool Running() const { return pid_ > 0; }

  const std::string& Stdout() const { return out_; }
  const std::string& Stderr() const { return err_; }

 private:
  bool WaitFor(const std::string& stream, std::string_view text, std::chrono::milliseconds timeout);
  // Reads whatever is available within timeout; false when both pipes are closed.
  bool Pump(std::chrono::milliseconds timeout);

  // The copy of the tool run as another user; removed after the child has been reaped.
  std::unique_ptr<TempDir> toolCopy_;
  int pid_ = -1;
  int outFd_ = -1;
  int errFd_ = -1;
  int status_ = 0;
  std::string out_;
  std::string err_;
};

struct ToolResult {
  int status = 0;
  std::string out;
  std::string err;
  // Ended by itself (no signal) with exit code 0 or 1, the codes of a run's outcomes.
  bool EndedNormally() const;
  int ExitCode() const;
};

ToolResult RunTool(const ToolOptions& options);

}  // namespace hardening
