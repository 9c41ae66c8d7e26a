// Windows hosts only: the Win32 wide name of a narrow path as the program holds it, made once at
// the host seam.
#pragma once

#include <string>

namespace platform {

// The narrow form of Path.h decoded (WTF-8 on Windows: every UTF-16 name, paired or not, comes
// back), in the long form below where it needs it.
std::wstring Win32Name(const std::string& path);

// A name whose absolute form, with the longest name this program puts beside a file (31 more
// characters: the replacement's new file), would reach MAX_PATH, made absolute and given the
// \\?\ form (\\?\UNC\ for a share), which the file calls take up to 32,767 characters without
// the system's long-path setting. Shorter names stay as they are; a \\?\ name is left alone.
std::wstring LongPathForm(const std::wstring& path);

// Where the last folder name of path ends: the position of its last \ or /, npos when it has none.
std::size_t LastSeparator(const std::wstring& path);

}  // namespace platform
