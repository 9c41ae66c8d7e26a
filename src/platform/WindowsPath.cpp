// Narrow UTF-8 paths to wide Windows paths and back.
#include "WindowsPath.h"

#include "ON_String.h"
#include "ON_wString.h"
#include "Utf8.h"

namespace platform {

std::wstring WidePath(const std::string& path) {
  std::wstring wide;
  wide.reserve(path.size());
  const auto* p = reinterpret_cast<const unsigned char*>(path.data());
  std::size_t i = 0;
  while (i < path.size()) {
    char32_t cp;
    const std::size_t len = DecodeUtf8(p + i, path.size() - i, cp);
    if (len) {
      char16_t units[2];
      const std::size_t n = EncodeUtf16(cp, units);
      for (std::size_t k = 0; k < n; ++k) wide.push_back(static_cast<wchar_t>(units[k]));
      i += len;
    } else {
      wide.push_back(static_cast<wchar_t>(0xDC00 + p[i]));
      ++i;
    }
  }
  return wide;
}

std::string NarrowPath(const std::wstring& path) {
  ON_wString wide;
  wide.Reserve(path.size());
  for (wchar_t unit : path) wide += static_cast<char16_t>(unit);
  return ON_String(wide).str();
}

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace platform
