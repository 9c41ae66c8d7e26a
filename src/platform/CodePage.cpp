// ANSI code-page stand-in: strict UTF-8 for runs, ASCII for single bytes.
#include "CodePage.h"

#include "Utf8.h"

namespace platform {

std::size_t AnsiToWide(const char* bytes, std::size_t n, char16_t* out, std::size_t capacity) {
  if (!bytes || n == 0 || !out) return 0;
  const auto* p = reinterpret_cast<const unsigned char*>(bytes);
  std::size_t produced = 0;
  std::size_t i = 0;
  while (i < n) {
    if (p[i] < 0x80) {
      // Zero bytes convert too, to zero units, like the Windows call does for a counted run.
      if (produced == capacity) return 0;
      out[produced++] = p[i++];
      continue;
    }
    char32_t cp;
    const std::size_t len = DecodeUtf8(p + i, n - i, cp);
    if (!len) return 0;
    const std::size_t units = cp < 0x10000 ? 1 : 2;
    if (capacity - produced < units) return 0;
    produced += EncodeUtf16(cp, out + produced);
    i += len;
  }
  return produced;
}

bool AnsiByteToWide(unsigned char byte, char16_t& unit) {
  if (byte >= 0x80) return false;
  unit = byte;
  return true;
}

}  // namespace platform
