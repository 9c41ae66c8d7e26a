// Narrow paths to Win32 wide names.
#include "WindowsPath.h"

#include "Path.h"

namespace platform {

std::wstring Win32Name(const std::string& path) {
  const ON_wString wide = WidePath(path.data(), path.size());
  return std::wstring(wide.Array(), wide.Array() + wide.Length());
}

std::size_t LastSeparator(const std::wstring& path) { return path.find_last_of(L"\\/"); }

}  // namespace platform
