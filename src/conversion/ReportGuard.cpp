// The one check of a report's path, for the command line and the window alike.
#include "ReportGuard.h"

#include <string_view>

#include "LibraryFiles.h"
#include "platform/Env.h"

ReportClash FindReportClash(platform::Env& env, const std::string& report, const std::string& library,
                            const std::vector<std::string>& sources) {
  const LibraryFile libraryFile = LibraryFileAt(env, report, library);
  if (libraryFile == LibraryFile::Library) return ReportClash::Library;
  for (const std::string& source : sources) {
    if (!source.empty() && env.SameFile(report, source)) return ReportClash::Source;
  }
  std::string folder, name;
  if (!env.Locate(report, folder, name)) return ReportClash::None;
  // The extension in any case: "STEEL.SLDMAT" is a material file on every host.
  constexpr std::string_view kMaterialSuffix = ".sldmat";
  if (name.size() >= kMaterialSuffix.size()) {
    std::string suffix = name.substr(name.size() - kMaterialSuffix.size());
    for (char& c : suffix) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    if (suffix == kMaterialSuffix) return ReportClash::MaterialFile;
  }
  if (env.SameFile(folder, ".") && IsScratchName(name)) return ReportClash::Scratch;
  if (libraryFile == LibraryFile::KeptBeside) return ReportClash::KeptBeside;
  return ReportClash::None;
}
