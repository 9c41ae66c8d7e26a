// Which files a report (--report, the window's "Save as CSV...") must never be written over: one
// check for both, as a report written over one of them would destroy the user's data.
#pragma once

#include <span>
#include <string>
#include <vector>

namespace platform {
class Env;
}
struct SourceKind;

enum class ReportClash {
  None,
  Library,       // the materials library itself
  Source,        // a material file the run converts (or converted)
  MaterialFile,  // any file of an ending a reader declared, or .sldmat ("--report *.sldmat" in a shell)
  Scratch,       // a scratch file of the conversion in the current folder
  KeptBeside,    // a file the conversions keep beside the library (undo state, the commit's new file)
};

// What report names among those files, however the path is spelt (links, "./", "..", letter case
// where the file system ignores it). library: the library's path; sources: the material files.
ReportClash FindReportClash(platform::Env& env, const std::string& report, const std::string& library,
                            const std::vector<std::string>& sources);
// The same, with the material files' endings taken from kinds instead of the readers' table.
ReportClash FindReportClash(platform::Env& env, const std::string& report, const std::string& library,
                            const std::vector<std::string>& sources, std::span<const SourceKind> kinds);
