// veltrana-import: converts SolidWorks material files into the Veltrana materials library from a
// terminal or a script. It reads its command line (CommandLine.h) and binds the runs' sinks to
// standard output and standard error (Runs.h).
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "CommandLine.h"
#include "Runs.h"
#include "conversion/LibraryFiles.h"
#include "platform/AppData.h"
#include "platform/Console.h"
#include "platform/Path.h"

namespace {

void PrintLibraryLocation(const ON_wString& explicitLibrary) {
  ON_wString location = explicitLibrary;
  if (location.IsEmpty() && !LibraryLocation(location)) {
    std::puts("Library: none (no application-data folder: set XDG_DATA_HOME or HOME)");
    return;
  }
  const ON_String narrow = platform::NarrowPath(location);
  std::printf("Library: %s (%s)\n", static_cast<const char*>(narrow),
              platform::PathExists(location) ? "found" : "not found");
}

// The library named on the command line, made absolute against the current directory, so it names
// the same file however the conversion's own directory handling goes. Empty when none was given.
// False (with a message) when it names a folder.
bool ExplicitLibrary(const std::optional<std::string>& given, ON_wString& library) {
  if (!given) return true;
  ON_wString path = platform::WidePath(given->c_str());
  platform::MakeAbsolute(path);
  if (platform::PathIsFolder(path)) {
    std::fprintf(stderr, "veltrana-import: --library names a folder, not the library file: %s\n", given->c_str());
    return false;
  }
  library = path;
  return true;
}

// args: the arguments after the program's name, in the narrow form of every path (Path.h).
int RunTool(const std::vector<std::string>& args) {
  // A reader that goes away must not cut a conversion short between its stages.
  platform::IgnoreBrokenPipe();
  // Output is UTF-8 with line feeds, as the tests and scripts expect on every host.
  platform::UseUtf8StandardStreams();

  CommandLine line;
  if (const std::optional<UsageProblem> problem = ParseCommandLine(args, line)) return UsageError(*problem);
  ON_wString library;
  if (!ExplicitLibrary(line.library, library)) return 2;
  if (line.help) {
    std::fputs(HelpText().c_str(), stdout);
    std::putchar('\n');
    PrintLibraryLocation(library);
    return 0;
  }
  if (line.version) {
    std::puts("veltrana-import " VELTRANA_VERSION);
    return 0;
  }
  if (const std::optional<UsageProblem> problem = CheckForm(line)) return UsageError(*problem);
  if (line.fixDensities) return FixDensities(line, library);
  if (line.undo) return Undo(library);
  return ConvertFiles(line, library);
}

}  // namespace

#ifdef _WIN32
// Windows hands the command line over as wide text. Each argument goes on in the narrow form of
// every path this program holds (UTF-8, see Path.h), so a name outside the ANSI code page opens.
int wmain(int argc, wchar_t** argv) {
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) {
    ON_wString wide;
    for (const wchar_t* p = argv[i]; *p; ++p) wide += static_cast<char16_t>(*p);
    args.push_back(platform::NarrowPath(wide).str());
  }
  return RunTool(args);
}
#else
int main(int argc, char** argv) { return RunTool(std::vector<std::string>(argv + 1, argv + argc)); }
#endif
