// The system's ANSI code page. Windows (CodePageWindows.cpp): MultiByteToWideChar with CP_ACP and
// MB_ERR_INVALID_CHARS. POSIX hosts have none (CodePage.cpp): the stand-in is strict UTF-8 for runs
// and ASCII for single bytes.
#pragma once

#include <cstddef>

namespace platform {

// Converts n bytes into at most capacity units. Returns the number of units produced, 0 on failure
// (any invalid, overlong, truncated or surrogate-encoding sequence, or too little room). A
// supplementary character becomes a surrogate pair.
std::size_t AnsiToWide(const char* bytes, std::size_t n, char16_t* out, std::size_t capacity);

// One byte into one unit: true with the unit for a byte below 0x80, false for any other byte.
bool AnsiByteToWide(unsigned char byte, char16_t& unit);

}  // namespace platform
