// Windows hosts only: the wide form of the narrow (UTF-8) paths the program holds, made once at
// the host seam, and back.
#pragma once

#include <string>

namespace platform {

// UTF-8 decoded into UTF-16. A byte that is not part of well-formed UTF-8 becomes U+DC00 + byte, a
// unit no real name holds, so such a path names no file instead of some other one.
std::wstring WidePath(const std::string& path);

// The UTF-8 form of a wide path (an unpaired surrogate becomes U+FFFD).
std::string NarrowPath(const std::wstring& path);

// Where the last folder name of path ends: the position of its last \ or /, npos when it has none.
std::size_t LastSeparator(const std::wstring& path);

}  // namespace platform
