// Windows hosts only: the Win32 wide name of a narrow path as the program holds it, made once at
// the host seam.
#pragma once

#include <string>

namespace platform {

// The narrow form of Path.h decoded: UTF-8 into UTF-16, a stray byte b as U+DC00 + b (a unit no real
// name holds, so such a path names no file instead of some other one).
std::wstring Win32Name(const std::string& path);

// Where the last folder name of path ends: the position of its last \ or /, npos when it has none.
std::size_t LastSeparator(const std::wstring& path);

}  // namespace platform
