// Narrow paths to Win32 wide names.
#include "WindowsPath.h"

#include <windows.h>

#include "Path.h"

namespace platform {
namespace {

// ".materials.txt.veltrana-new-" plus 16 hex digits is the library's name plus 31 characters.
constexpr std::size_t kLongestAddedName = 31;

}  // namespace

std::wstring Win32Name(const std::string& path) {
  const ON_wString wide = WidePath(path.data(), path.size());
  return LongPathForm(std::wstring(wide.Array(), wide.Array() + wide.Length()));
}

std::wstring LongPathForm(const std::wstring& path) {
  if (path.empty() || path.compare(0, 4, L"\\\\?\\") == 0 || path.compare(0, 4, L"\\\\.\\") == 0) return path;
  const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return path;
  std::wstring full(needed, L'\0');
  const DWORD written = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
  if (written == 0 || written >= needed) return path;
  full.resize(written);
  // Measured on the absolute form: a short relative name in a deep current folder is long too.
  if (full.size() + kLongestAddedName < MAX_PATH) return path;
  // The \\?\ form is taken as it stands (no / to \, no . or ..), so it is built from the absolute
  // form GetFullPathNameW has cleaned.
  if (full.size() > 2 && full[0] == L'\\' && full[1] == L'\\') return L"\\\\?\\UNC\\" + full.substr(2);
  if (full.size() > 2 && full[1] == L':') return L"\\\\?\\" + full;
  return path;
}

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace platform
