// The one check of a report's path, for the command line and the window alike.
#include "ReportGuard.h"

#include "LibraryFiles.h"
#include "platform/Env.h"
#include "readers/MaterialSources.h"

ReportClash FindReportClash(platform::Env& env, const std::string& report, const std::string& library,
                            const std::vector<std::string>& sources) {
  return FindReportClash(env, report, library, sources, SourceKinds());
}

ReportClash FindReportClash(platform::Env& env, const std::string& report, const std::string& library,
                            const std::vector<std::string>& sources, std::span<const SourceKind> kinds) {
  const LibraryFile libraryFile = LibraryFileAt(env, report, library);
  if (libraryFile == LibraryFile::Library) return ReportClash::Library;
  for (const std::string& source : sources) {
    if (!source.empty() && env.SameFile(report, source)) return ReportClash::Source;
  }
  std::string folder, name;
  if (!env.Locate(report, folder, name)) return ReportClash::None;
  // The ending in any case, as the reader choice compares it: "STEEL.SLDMAT" is a material file on
  // every host. The SolidWorks reader takes every name no other reader claims, so its own ending is
  // in no table: it is named here.
  if (EndsWithoutCase(name, ".sldmat") || HasDeclaredEnding(name, kinds)) return ReportClash::MaterialFile;
  if (env.SameFile(folder, ".") && IsScratchName(name)) return ReportClash::Scratch;
  if (libraryFile == LibraryFile::KeptBeside) return ReportClash::KeptBeside;
  return ReportClash::None;
}
