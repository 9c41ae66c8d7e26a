// Per-user application-data folder and existence query for Windows hosts.
#include <windows.h>
// After windows.h, which it needs.
#include <shlobj.h>

#include <string>

#include "AppData.h"
#include "ON_String.h"
#include "WindowsPath.h"

namespace platform {

bool UserAppDataFolder(ON_wString& folder) {
  folder.SetLength(0);
  wchar_t buffer[MAX_PATH] = {};
  // The create flag makes the folder when a fresh profile lacks it.
  if (!SHGetSpecialFolderPathW(nullptr, buffer, CSIDL_APPDATA, TRUE)) return false;
  for (const wchar_t* p = buffer; *p; ++p) folder += static_cast<char16_t>(*p);
  return !folder.IsEmpty();
}

bool PathExists(const ON_wString& path) {
  if (path.IsEmpty()) return false;
  // The path went through its narrow form on the way here elsewhere; take it as UTF-8 the same way.
  const std::wstring wide = WidePath(ON_String(path).str());
  return GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES;
}

}  // namespace platform
