// The conversion job: the source path, the library found at construction, and the three stages
// (import, duplicate removal, commit) with the two counts the run reports.
#pragma once

#include "ProgressReporter.h"
#include "platform/ON_String.h"
#include "platform/ON_wString.h"

class MaterialConverter {
public:
  // Looks the library up in the per-user application-data folder; libraryPath stays empty when it
  // does not exist there.
  explicit MaterialConverter(const ON_wString& sourcePath);

  // Reads the source file and appends its usable materials to the library. False only when the
  // source cannot be opened or its encoding detected. Sets positions 20 and 70.
  bool Import(ProgressReporter& progress);
  // Writes the library without duplicate rows to the scratch file; sets 80 on success.
  bool RemoveDuplicates(ProgressReporter& progress);
  // Puts the scratch file's content in place of the library and deletes the scratch file.
  bool Commit();

  ON_String sourcePath;
  ON_String libraryPath;
  ON_String scratchPath;
  int invalidCount = 0;
  int duplicateCount = 0;
};
