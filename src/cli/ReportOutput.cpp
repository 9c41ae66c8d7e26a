// The report's file: the guard against overwriting the run's own files, and the staged write.
#include "ReportOutput.h"

#include <cstdio>

#include "CommandLine.h"
#include "conversion/LibraryFiles.h"
#include "conversion/ReportGuard.h"
#include "platform/Path.h"

bool StandardOutput::Append(std::string_view data) {
  return std::fwrite(data.data(), 1, data.size(), stdout) == data.size() && std::fflush(stdout) == 0;
}

namespace {

// The report is written over whatever its path names, so it must not name a file the conversions
// read or write: the library, an input, a scratch file, or a file the conversion keeps beside the
// library (the commit's new file, the append journal), however the path is spelt (links, "./",
// "..", letter case where the file system ignores it). The problem as a usage message, or null.
const char* ReportClashMessage(const std::string& report, const std::string& library,
                               const std::vector<std::string>& files, platform::Env& env) {
  switch (FindReportClash(env, report, library, files)) {
    case ReportClash::Library:
      return "--report names the library: ";
    case ReportClash::Source:
      return "--report names a FILE to convert: ";
    case ReportClash::MaterialFile:
      return "--report names a material file: ";
    case ReportClash::Scratch:
      return "--report names a scratch file of the conversion: ";
    case ReportClash::KeptBeside:
      return "--report names a file the conversion keeps beside the library: ";
    case ReportClash::None:
      break;
  }
  return nullptr;
}

}  // namespace

bool OpenReport(const std::string* path, const ON_wString& explicitLibrary, const std::vector<std::string>& files,
                platform::Env& env, ReportOutput& report, int& status) {
  if (!path) return true;
  if (*path == "-") {
    report.out = &report.standardOutput;
    return true;
  }
  ON_wString library = explicitLibrary;
  if (library.IsEmpty() && !LibraryLocation(library)) library = ON_wString();
  if (const char* clash = ReportClashMessage(*path, platform::NarrowPath(library).str(), files, env)) {
    status = UsageError({clash, *path});
    return false;
  }
  report.staged = env.BeginNewFile(*path);
  if (!report.staged) {
    std::fprintf(stderr,
                 "veltrana-import: cannot create the report %s: no new file can be made in its folder, or the "
                 "file there may not be written, or another program holds it open\n",
                 path->c_str());
    status = 2;
    return false;
  }
  report.out = report.staged.get();
  return true;
}

bool CloseReport(const std::string* path, ReportOutput& report, bool flushed) {
  if (!report.out) return true;
  const bool written = flushed && (!report.staged || report.staged->Publish());
  if (!written) std::fprintf(stderr, "veltrana-import: could not write the report %s\n", path->c_str());
  return written;
}
