// Window texts and UTF-8 conversion.
#include "app/win32/WindowText.h"

#include <cstring>

namespace win32 {

std::wstring WindowText(HWND window) {
  const int length = ::GetWindowTextLengthW(window);
  if (length <= 0) return {};
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const int copied = ::GetWindowTextW(window, text.data(), length + 1);
  text.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
  return text;
}

std::wstring Widen(const char* utf8) {
  const int bytes = static_cast<int>(std::strlen(utf8));
  if (bytes == 0) return {};
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, nullptr, 0);
  std::wstring text(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8, bytes, text.data(), units);
  return text;
}

}  // namespace win32
