// What a killed commit or report left beside its file on Windows hosts, removed only when its name
// and mark prove it this program's own.
#include <windows.h>

#include <cstddef>
#include <string>

#include "EnvWindows.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

bool IsNewFileName(const std::wstring& name, const std::wstring& libraryName) {
  const std::wstring prefix = L"." + libraryName + kNewFileInfix;
  if (name.size() != prefix.size() + kNewFileDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

}  // namespace

void RemoveMarkedLeftovers(const std::wstring& folder, const std::wstring& name, bool unlessOpen) {
  const std::wstring pattern = folder + L"\\." + name + kNewFileInfix + L"*";
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(pattern.c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) return;
  do {
    const std::wstring entry = found.cFileName;
    if ((found.dwFileAttributes & kNewFileMark) != kNewFileMark) continue;
    if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    if (!IsNewFileName(entry, name)) continue;
    Handle file(CreateFileW((folder + L"\\" + entry).c_str(), DELETE | FILE_READ_ATTRIBUTES, unlessOpen ? 0 : kShareAll,
                            nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION info;
    if (!file.valid() || !GetFileInformationByHandle(file.get(), &info)) continue;
    if ((info.dwFileAttributes & kNewFileMark) != kNewFileMark) continue;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
    DeleteByHandle(file.get());
  } while (FindNextFileW(search, &found));
  FindClose(search);
}

void WindowsEnv::RemoveReplaceLeftovers(const std::string& path) {
  const std::wstring target = ResolvedLibrary(Win32Name(path));
  RemoveMarkedLeftovers(FolderOf(target), NameOf(target), false);
}

}  // namespace platform::windows
