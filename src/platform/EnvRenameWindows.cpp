// The rename of a new file over the one it replaces on Windows hosts: through its handle, which
// replaces a file other programs hold open, or by name where that is not offered.
#include <windows.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

#include "EnvWindows.h"
#include "RenameRetry.h"

namespace platform::windows {
namespace {

// FILE_RENAME_INFO as FileRenameInfoEx reads it (Windows 10 1607 on): Flags where the older class
// has ReplaceIfExists. The SDK declares the class and the union only for newer targets than ours.
struct RenameInfoEx {
  DWORD Flags;
  HANDLE RootDirectory;
  DWORD FileNameLength;
  WCHAR FileName[1];
};
static_assert(offsetof(RenameInfoEx, RootDirectory) == offsetof(FILE_RENAME_INFO, RootDirectory) &&
              offsetof(RenameInfoEx, FileName) == offsetof(FILE_RENAME_INFO, FileName));
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);

}  // namespace

RenameAnswer RenameError(DWORD error, bool byName) {
  switch (error) {
    case ERROR_INVALID_PARAMETER:  // 87: Wine, and Windows before 10 1607, lack FileRenameInfoEx
    case ERROR_INVALID_FUNCTION:
    case ERROR_NOT_SUPPORTED:  // FAT volumes and some shares
      return RenameAnswer::Unsupported;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
      return RenameAnswer::Busy;
    case ERROR_ACCESS_DENIED:
      return byName ? RenameAnswer::Busy : RenameAnswer::Failed;
    default:
      return RenameAnswer::Failed;
  }
}

RenameAnswer RenameByHandle(HANDLE file, const std::wstring& target) {
  const std::size_t nameBytes = target.size() * sizeof(wchar_t);
  std::vector<unsigned char> buffer(sizeof(RenameInfoEx) + nameBytes);
  auto* info = reinterpret_cast<RenameInfoEx*>(buffer.data());
  info->Flags = FILE_RENAME_FLAG_REPLACE_IF_EXISTS | FILE_RENAME_FLAG_POSIX_SEMANTICS;
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(nameBytes);
  std::memcpy(buffer.data() + offsetof(RenameInfoEx, FileName), target.data(), nameBytes);
  if (SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(buffer.size()))) {
    return RenameAnswer::Done;
  }
  return RenameError(GetLastError(), false);
}

RenameAnswer RenameByName(const std::wstring& from, const std::wstring& target) {
  if (MoveFileExW(from.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return RenameAnswer::Done;
  }
  return RenameError(GetLastError(), true);
}

}  // namespace platform::windows
