// The system's ANSI code page through MultiByteToWideChar, for Windows hosts.
#include <windows.h>

#include <climits>

#include "CodePage.h"

namespace platform {

// Strict, as the stand-in elsewhere: a run with a byte the code page does not define (a lone lead
// byte of a double-byte code page) fails, and the caller falls back to its own decoding.
std::size_t AnsiToWide(const char* bytes, std::size_t n, char16_t* out, std::size_t capacity) {
  if (!bytes || n == 0 || !out || n > INT_MAX) return 0;
  const int room = capacity > INT_MAX ? INT_MAX : static_cast<int>(capacity);
  const int produced = MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, bytes, static_cast<int>(n),
                                           reinterpret_cast<wchar_t*>(out), room);
  return produced > 0 ? static_cast<std::size_t>(produced) : 0;
}

bool AnsiByteToWide(unsigned char byte, char16_t& unit) {
  const char in = static_cast<char>(byte);
  wchar_t result = 0;
  if (MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, &in, 1, &result, 1) != 1) return false;
  unit = static_cast<char16_t>(result);
  return true;
}

}  // namespace platform
