// Files and paths on Windows hosts: a file read from its start, a new file, what is at a path, its
// removal, a second name, which file a path leads to, and the space left beside it.
#include <windows.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "EnvWindows.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

bool SameNameIgnoringCase(const std::wstring& a, const std::wstring& b) {
  return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
         CSTR_EQUAL;
}

// Where path leads: the final path of what exists there, or of its folder followed by its name.
bool LocateWide(const std::wstring& path, std::wstring& folder, std::wstring& name) {
  std::wstring full;
  {
    Handle h(OpenForIdentity(path));
    if (h.valid()) full = FinalPath(h.get());
  }
  if (full.empty()) {
    full = FullPath(path);
    folder = FolderOf(full);
    name = NameOf(full);
    Handle h(OpenForIdentity(folder));
    if (h.valid()) {
      const std::wstring real = FinalPath(h.get());
      if (!real.empty()) folder = real;
    }
  } else {
    folder = FolderOf(full);
    name = NameOf(full);
  }
  return !name.empty() && name != L"." && name != L"..";
}

class WindowsSequentialFile final : public SequentialFile {
 public:
  WindowsSequentialFile(HANDLE h, std::uint64_t size) : handle_(h), size_(size) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    DWORD got = 0;
    if (!ReadFile(handle_.get(), data, want, &got, nullptr)) return -1;
    return static_cast<std::ptrdiff_t>(got);
  }
  bool SeekTo(std::uint64_t offset) override {
    if (offset > static_cast<std::uint64_t>(LLONG_MAX)) return false;
    LARGE_INTEGER to;
    to.QuadPart = static_cast<LONGLONG>(offset);
    return SetFilePointerEx(handle_.get(), to, nullptr, FILE_BEGIN) != 0;
  }
  // A synchronous handle reads from the offset an OVERLAPPED gives, in one call.
  std::ptrdiff_t ReadAt(std::uint64_t offset, char* data, std::size_t size) override {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_.get(), data, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    return static_cast<std::ptrdiff_t>(got);
  }
  std::uint64_t Size() const override { return size_; }
  bool State(FileState& state) const override { return HandleState(handle_.get(), state); }

 private:
  Handle handle_;
  std::uint64_t size_;
};

class WindowsWritableFile final : public WritableFile {
 public:
  explicit WindowsWritableFile(HANDLE h) : handle_(h) {}
  bool Append(std::string_view data) override { return handle_.valid() && WriteAll(handle_.get(), data, false); }
  bool Sync() override { return handle_.valid() && FlushFileBuffers(handle_.get()) != 0; }
  bool Close() override { return handle_.Close(); }

 private:
  Handle handle_;
};

// FILE_DISPOSITION_INFO_EX (Windows 10 1607 on), which the SDK declares only for newer targets.
struct DispositionInfoEx {
  DWORD Flags;
};
constexpr auto kFileDispositionInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(21);
constexpr DWORD kDispositionDelete = 0x1;
constexpr DWORD kDispositionPosixSemantics = 0x2;

}  // namespace

std::unique_ptr<SequentialFile> WindowsEnv::OpenSequential(const std::string& path) {
  const std::wstring wide = Win32Name(path);
  // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so it gives null here.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                         FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
  if (h == INVALID_HANDLE_VALUE) return nullptr;
  std::uint64_t size = 0;
  FileSize(h, size);
  return std::make_unique<WindowsSequentialFile>(h, size);
}

Env::CreateResult WindowsEnv::CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) {
  file.reset();
  const std::wstring wide = Win32Name(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return CreateResult::Exists;
    }
    return CreateResult::Failed;
  }
  file = std::make_unique<WindowsWritableFile>(h);
  return CreateResult::Created;
}

bool WindowsEnv::EntryExists(const std::string& path) {
  // The attributes of a link itself, so a dangling one exists too.
  return GetFileAttributesW(Win32Name(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

// The name goes at once even while the file is open elsewhere (POSIX semantics, Windows 10 1607
// and later): a second name of the library removed while the conversions' lock holds the library
// open would otherwise stay until that handle closes, and the commit would take the library for a
// hard-linked one. Elsewhere the plain deletion. A symbolic link is removed, never its target.
bool WindowsEnv::RemoveFile(const std::string& path) {
  const std::wstring wide = Win32Name(path);
  Handle file(
      CreateFileW(wide.c_str(), DELETE, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) return false;
  DispositionInfoEx disposition{kDispositionDelete | kDispositionPosixSemantics};
  if (SetFileInformationByHandle(file.get(), kFileDispositionInfoEx, &disposition, sizeof disposition)) return true;
  return DeleteByHandle(file.get());
}

// NTFS only; FAT and network shares without links fail, and the caller copies instead. Given a
// symbolic link, CreateHardLinkW links the link itself (so says its documentation), which would
// keep no content: the file's final path, links followed, is linked instead.
bool WindowsEnv::LinkFile(const std::string& existing, const std::string& newPath) {
  std::wstring file = Win32Name(existing);
  {
    Handle h(OpenForIdentity(file));
    if (!h.valid()) return false;
    const std::wstring real = FinalPath(h.get());
    if (!real.empty()) file = real;
  }
  return CreateHardLinkW(Win32Name(newPath).c_str(), file.c_str(), nullptr) != 0;
}

bool WindowsEnv::SameFile(const std::string& a, const std::string& b) {
  const std::wstring wa = Win32Name(a);
  const std::wstring wb = Win32Name(b);
  {
    Handle first(OpenForIdentity(wa));
    Handle second(OpenForIdentity(wb));
    FileState sa, sb;
    if (first.valid() && second.valid() && HandleState(first.get(), sa) && HandleState(second.get(), sb)) {
      return sa.device == sb.device && sa.file == sb.file;
    }
  }
  std::wstring folderA, nameA, folderB, nameB;
  if (!LocateWide(wa, folderA, nameA) || !LocateWide(wb, folderB, nameB) || !SameNameIgnoringCase(nameA, nameB)) {
    return false;
  }
  Handle first(OpenForIdentity(folderA));
  Handle second(OpenForIdentity(folderB));
  FileState sa, sb;
  return first.valid() && second.valid() && HandleState(first.get(), sa) && HandleState(second.get(), sb) &&
         sa.device == sb.device && sa.file == sb.file;
}

bool WindowsEnv::FreeSpace(const std::string& path, std::uint64_t& bytes) {
  std::wstring folder, name;
  if (!LocateWide(Win32Name(path), folder, name) || folder.empty()) return false;
  // Any folder of the volume will do; a UNC name needs its trailing backslash.
  if (folder.back() != L'\\') folder.push_back(L'\\');
  ULARGE_INTEGER available{};
  if (!GetDiskFreeSpaceExW(folder.c_str(), &available, nullptr, nullptr)) return false;
  bytes = available.QuadPart;  // for this user: quotas count
  return true;
}

bool WindowsEnv::Locate(const std::string& path, std::string& folder, std::string& name) {
  std::wstring wideFolder, wideName;
  if (!LocateWide(Win32Name(path), wideFolder, wideName)) return false;
  folder = NarrowName(wideFolder);
  name = NarrowName(wideName);
  return true;
}

}  // namespace platform::windows
