// Every kind of source the import can read, and the one place that picks the reader for a path.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "readers/SourceKinds.h"
#include "source/MaterialReader.h"

namespace platform {
class Env;
}

// The reader for the source at path (narrow path form), chosen by the name's ending; every name
// that no other kind claims is read as a SolidWorks material file, as the import always has.
std::unique_ptr<MaterialReader> ReaderFor(const std::string& path, platform::Env& env);

// Whether name ends with ending, ASCII letters compared without case (as ReaderFor compares): never
// by the process locale.
bool EndsWithoutCase(std::string_view name, std::string_view ending);

// Whether a reader of kinds declared the ending of name: a file the import reads by its name, which
// nothing but the user should write over. The reader of every other name declares none.
bool HasDeclaredEnding(std::string_view name, std::span<const SourceKind> kinds = SourceKinds());
