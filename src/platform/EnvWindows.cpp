// The host seam for Windows: wide-character file calls on paths converted from UTF-8 here. This
// file holds what the host's files share (EnvWindows.h) and the host itself; each operation lives in
// the file of its concern beside it.
//
// Every handle on the library shares reading, writing and deleting, so the Veltrana product keeps
// reading and writing it while a conversion runs, and a rename over it is not blocked by us.
#include "EnvWindows.h"

#include <atomic>
#include <string>
#include <string_view>

#include "Path.h"
#include "WindowsPath.h"

namespace platform {
namespace windows {
namespace {

std::wstring FinalPath(HANDLE h, DWORD form) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), form);
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

std::wstring Hex16(std::uint64_t v) {
  std::wstring digits(kNewFileDigits, L'0');
  for (std::size_t i = 0; i < kNewFileDigits; ++i) {
    digits[kNewFileDigits - 1 - i] = L"0123456789abcdef"[v & 0xF];
    v >>= 4;
  }
  return digits;
}

}  // namespace

bool WriteAll(HANDLE h, std::string_view data, bool atEnd) {
  while (!data.empty()) {
    const DWORD chunk = data.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(data.size());
    DWORD written = 0;
    BOOL ok;
    if (atEnd) {
      // Both offsets all ones: to the end of the file, in the one call.
      OVERLAPPED at = {};
      at.Offset = 0xFFFFFFFFu;
      at.OffsetHigh = 0xFFFFFFFFu;
      ok = WriteFile(h, data.data(), chunk, &written, &at);
    } else {
      ok = WriteFile(h, data.data(), chunk, &written, nullptr);
    }
    if (ok && written == 0) SetLastError(ERROR_HANDLE_DISK_FULL);  // no progress: the disk is full
    if (!ok || written == 0) return false;
    data.remove_prefix(written);
  }
  return true;
}

bool FileSize(HANDLE h, std::uint64_t& size) {
  LARGE_INTEGER s;
  if (!GetFileSizeEx(h, &s)) return false;
  size = static_cast<std::uint64_t>(s.QuadPart);
  return true;
}

bool Truncate(HANDLE h, std::uint64_t size) {
  FILE_END_OF_FILE_INFO info;
  info.EndOfFile.QuadPart = static_cast<LONGLONG>(size);
  return SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info) != 0;
}

std::wstring FinalPath(HANDLE h) {
  std::wstring path = FinalPath(h, FILE_NAME_NORMALIZED);
  if (path.empty()) path = FinalPath(h, FILE_NAME_OPENED);
  return path;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut == 0 ? 1 : cut);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
}

bool HandleState(HANDLE h, FileState& state) {
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(h, &info)) return false;
  state.device = info.dwVolumeSerialNumber;
  state.file = (static_cast<std::uint64_t>(info.nFileIndexHigh) << 32) | info.nFileIndexLow;
  state.size = (static_cast<std::uint64_t>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
  state.modified = static_cast<std::int64_t>((static_cast<std::uint64_t>(info.ftLastWriteTime.dwHighDateTime) << 32) |
                                             info.ftLastWriteTime.dwLowDateTime);
  return true;
}

HANDLE OpenForIdentity(const std::wstring& path) {
  return CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS,
                     nullptr);
}

std::wstring FullPath(const std::wstring& path) {
  const DWORD need = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  if (need == 0) return path;
  std::wstring full(need, L'\0');
  const DWORD n = GetFullPathNameW(path.c_str(), need, full.data(), nullptr);
  if (n == 0 || n >= need) return path;
  full.resize(n);
  return full;
}

std::string NarrowName(const std::wstring& wide) {
  ON_wString units;
  for (wchar_t c : wide) units += static_cast<char16_t>(c);
  return NarrowPath(units).str();
}

bool DeleteByHandle(HANDLE h) {
  FILE_DISPOSITION_INFO disposition{TRUE};
  return SetFileInformationByHandle(h, FileDispositionInfo, &disposition, sizeof disposition) != 0;
}

std::wstring ResolvedLibrary(const std::wstring& path) {
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return path;
  std::wstring real = FinalPath(h.get());
  return real.empty() ? path : real;
}

std::wstring FreshDigits() {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return Hex16((static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
               static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^ ++counter);
}

}  // namespace windows

Env& Env::Default() {
  static windows::WindowsEnv env;
  return env;
}

}  // namespace platform
