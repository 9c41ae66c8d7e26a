// Where the library is looked for, and the names that belong to it or to a conversion's scratch
// file: the front ends ask these without a conversion job.
#pragma once

#include <string>

class ON_wString;
namespace platform {
class Env;
}

// Where the library is looked for: the application-data folder followed by
// "/Veltrana/materials.txt". False when no folder can be named or the path, with its terminating
// zero, would not fit in platform::kMaxPath units. Whether the file exists is not asked.
bool LibraryLocation(ON_wString& path);

// The name a conversion's scratch file takes in the current folder at its attempt-th try:
// "temp.txt", then "temp-1.txt", "temp-2.txt", ...
std::string ScratchName(int attempt);
// True when name is one that a conversion's scratch file could take in the current folder (letter
// case ignored where the host ignores it).
bool IsScratchName(const std::string& name);

// What path is among the library's own files: the library itself, one the conversions keep beside
// it (".materials.txt.veltrana-...", letter case ignored where the host ignores it), or neither.
// A report written there would destroy the user's data.
enum class LibraryFile { None, Library, KeptBeside };
LibraryFile LibraryFileAt(platform::Env& env, const std::string& path, const std::string& library);
