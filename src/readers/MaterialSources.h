// Every kind of source the import can read, and the one place that picks the reader for a path.
#pragma once

#include <memory>
#include <string>

#include "source/MaterialReader.h"

namespace platform {
class Env;
}

// The reader for the source at path (narrow path form), chosen by the name's ending; every name
// that no other kind claims is read as a SolidWorks material file, as the import always has.
std::unique_ptr<MaterialReader> ReaderFor(const std::string& path, platform::Env& env);
