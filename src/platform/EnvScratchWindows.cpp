// The scratch file on Windows hosts: held open from its creation, shared for reading only, read
// back through the same handle, removed only while its name still leads to it; beside the library,
// one the system deletes when it is closed.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "EnvWindows.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

// The scratch file beside the library, where the current folder takes none: marked alike, and
// deleted by the system when it is closed.
constexpr wchar_t kScratchInfix[] = L".veltrana-scratch-";

// Reads a handle that the scratch file owns from its start. ReadFile with an offset moves the
// handle's own position too, which the scratch file sets again before it writes (Restart).
class WindowsReadBack final : public SequentialFile {
 public:
  explicit WindowsReadBack(HANDLE h) : handle_(h) {}
  std::ptrdiff_t Read(char* data, std::size_t size) override {
    const DWORD want = size > 0x40000000u ? 0x40000000u : static_cast<DWORD>(size);
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset_ & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset_ >> 32);
    DWORD got = 0;
    if (!ReadFile(handle_, data, want, &got, &at)) return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
    offset_ += got;
    return static_cast<std::ptrdiff_t>(got);
  }
  bool SeekTo(std::uint64_t offset) override {
    offset_ = offset;
    return true;
  }
  std::uint64_t Size() const override {
    std::uint64_t size = 0;
    FileSize(handle_, size);
    return size;
  }
  bool State(FileState& state) const override { return HandleState(handle_, state); }

 private:
  HANDLE handle_;
  std::uint64_t offset_ = 0;
};

// The scratch file: opened for reading and writing, shared for reading and deleting only, so no
// other program writes it while the run holds it. path is empty for the one beside the library,
// which the system deletes when it is closed.
class WindowsScratchFile final : public ScratchFile {
 public:
  // where names the file in failures (the file beside the library has no lasting path).
  WindowsScratchFile(HANDLE h, std::wstring path, std::string where)
      : handle_(h), path_(std::move(path)), where_(std::move(where)) {}
  bool Append(std::string_view data) override {
    return handle_.valid() && (WriteAll(handle_.get(), data, false) || Failed());
  }
  bool Finish() override { return handle_.valid(); }
  bool Restart() override {
    LARGE_INTEGER start{};
    return handle_.valid() &&
           ((SetFilePointerEx(handle_.get(), start, nullptr, FILE_BEGIN) && SetEndOfFile(handle_.get())) || Failed());
  }
  Status Failure() const override { return failure_; }
  std::unique_ptr<SequentialFile> ReadBack() override {
    if (!handle_.valid()) return nullptr;
    return std::make_unique<WindowsReadBack>(handle_.get());
  }
  // Removes the name only while it leads to this file: the name is opened again, its identity
  // compared, and that handle deletes it, so a file another program put there stays.
  bool Remove() override {
    if (!handle_.valid()) return false;
    bool removed = false;
    FileState mine, named;
    if (!path_.empty() && HandleState(handle_.get(), mine)) {
      Handle other(CreateFileW(path_.c_str(), DELETE | FILE_READ_ATTRIBUTES, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
      if (other.valid() && HandleState(other.get(), named) && named.device == mine.device && named.file == mine.file) {
        FILE_DISPOSITION_INFO dispose{};
        dispose.DeleteFile = TRUE;
        removed = SetFileInformationByHandle(other.get(), FileDispositionInfo, &dispose, sizeof dispose) != 0;
      }
    }
    handle_.Close();
    return removed;
  }
  bool Lasting() const override { return !path_.empty(); }

 private:
  bool Failed() {
    failure_ = Status::FromLastError(where_, GetLastError());
    return false;
  }

  Handle handle_;
  std::wstring path_;
  std::string where_;
  Status failure_;
};

}  // namespace

Status WindowsEnv::CreateScratchFile(const std::string& path, std::unique_ptr<ScratchFile>& file) {
  file.reset();
  const std::wstring wide = Win32Name(path);
  // No delete access of its own: every later reader would have to share deletion (fopen does
  // not), so the removal opens the name again and compares.
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                         CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD error = GetLastError();
    if (error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ||
        GetFileAttributesW(wide.c_str()) != INVALID_FILE_ATTRIBUTES) {
      return Status::FromLastError(path, ERROR_FILE_EXISTS);
    }
    return Status::FromLastError(path, error);
  }
  file = std::make_unique<WindowsScratchFile>(h, wide, path);
  return Status();
}

Status WindowsEnv::CreateScratchBeside(const std::string& libraryPath, std::unique_ptr<ScratchFile>& file) {
  const std::wstring target = ResolvedLibrary(Win32Name(libraryPath));
  const std::wstring folder = FolderOf(target);
  const std::wstring stem = folder + L"\\." + NameOf(target) + kScratchInfix;
  // Deleted by the system when its last handle closes, however the process ends.
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 16; ++attempt) {
    HANDLE h = CreateFileW((stem + FreshDigits()).c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, FILE_SHARE_READ,
                           nullptr, CREATE_NEW, kNewFileMark | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (h != INVALID_HANDLE_VALUE) {
      file = std::make_unique<WindowsScratchFile>(h, std::wstring(), NarrowName(folder));
      return Status();
    }
    error = GetLastError();
    if (error != ERROR_FILE_EXISTS) break;
  }
  return Status::FromLastError(NarrowName(folder), error);
}

}  // namespace platform::windows
