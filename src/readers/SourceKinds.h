// The table ReaderFor picks from, made by the build from the readers' declarations
// (veltrana_reader in each reader's CMakeLists.txt; SourceKinds.cpp.in is its shape).
#pragma once

#include <memory>
#include <span>

#include "source/MaterialReader.h"

namespace platform {
class Env;
}

struct SourceKind {
  const char* ending;       // the name's ending, compared without case; null: any name
  const char* description;  // what such a file is, for users ("SolidWorks material file")
  std::unique_ptr<MaterialReader> (*make)(platform::Env& env);
};

// Tried in order: longer endings before shorter ones, so that no ending is hidden by one it ends
// with, and the reader of every name no other claims last.
std::span<const SourceKind> SourceKinds();
