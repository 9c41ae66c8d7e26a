// Per-user application-data folder and existence queries for Windows hosts. Wide paths here are
// the names' own UTF-16.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "AppData.h"

namespace platform {
namespace {

std::wstring Win32(const ON_wString& path) { return std::wstring(path.Array(), path.Array() + path.Length()); }

}  // namespace

bool UserAppDataFolder(ON_wString& folder) {
  folder.SetLength(0);
  wchar_t buffer[MAX_PATH] = {};
  // The create flag makes the folder when a fresh profile lacks it.
  if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE)) return false;
  for (const wchar_t* p = buffer; *p; ++p) folder += static_cast<char16_t>(*p);
  return !folder.IsEmpty();
}

bool PathExists(const ON_wString& path) {
  return !path.IsEmpty() && GetFileAttributesW(Win32(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool PathIsFolder(const ON_wString& path) {
  if (path.IsEmpty()) return false;
  const DWORD attributes = GetFileAttributesW(Win32(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool MakeAbsolute(ON_wString& path) {
  if (path.IsEmpty()) return false;
  const std::wstring relative = Win32(path);
  const DWORD needed = GetFullPathNameW(relative.c_str(), 0, nullptr, nullptr);
  if (needed == 0) return false;
  std::wstring absolute(needed, L'\0');
  const DWORD written = GetFullPathNameW(relative.c_str(), needed, absolute.data(), nullptr);
  if (written == 0 || written >= needed) return false;
  absolute.resize(written);
  path.SetLength(0);
  for (wchar_t c : absolute) path += static_cast<char16_t>(c);
  return true;
}

}  // namespace platform
