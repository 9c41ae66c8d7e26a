// The host seam for Windows: wide-character file calls on paths converted from UTF-8 here.
//
// Every handle on the library shares reading, writing and deleting, so the Veltrana product keeps
// reading and writing it while a conversion runs, and a rename over it is not blocked by us.
#include <windows.h>
// After windows.h, which it needs.
#include <aclapi.h>

#include <atomic>
#include <climits>
#include <string>

#include "AppendJournal.h"
#include "Env.h"
#include "WindowsPath.h"

namespace platform {
namespace {

constexpr DWORD kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// The mark of a replacement's new file while it is being written: a name of this program's own
// (".materials.txt.veltrana-new-" and 16 hex digits) and the hidden and system attributes, which
// no library or backup of one carries. The clean-up removes a file only when all of it matches; the
// attributes go before the rename.
constexpr DWORD kNewFileMark = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
constexpr wchar_t kNewFileInfix[] = L".veltrana-new-";
constexpr std::size_t kNewFileDigits = 16;

// A rename over a file that another program holds open without sharing deletion fails. The
// Veltrana product may have the library open for a moment: try for about a second, then give up
// with the library untouched.
constexpr int kReplaceAttempts = 20;
constexpr DWORD kReplacePauseMs = 50;

class Handle {
 public:
  explicit Handle(HANDLE h = INVALID_HANDLE_VALUE) : h_(h) {}
  ~Handle() { Close(); }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  void Reset(HANDLE h) {
    Close();
    h_ = h;
  }
  bool valid() const { return h_ != INVALID_HANDLE_VALUE && h_ != nullptr; }
  bool Close() {
    if (!valid()) return true;
    const bool ok = CloseHandle(h_) != 0;
    h_ = INVALID_HANDLE_VALUE;
    return ok;
  }

 private:
  HANDLE h_;
};

// Writes all of data at the handle's position (or at the end of the file with atEnd).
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

// The full path a handle's file goes by, links followed; empty when the host cannot say.
std::wstring FinalPath(HANDLE h) {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetFinalPathNameByHandleW(h, path.data(), static_cast<DWORD>(path.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return std::wstring();
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(n + 1);
  }
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? std::wstring(L".") : path.substr(0, cut == 0 ? 1 : cut);
}

std::wstring NameOf(const std::wstring& path) {
  const std::size_t cut = LastSeparator(path);
  return cut == std::wstring::npos ? path : path.substr(cut + 1);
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
  std::uint64_t Size() const override { return size_; }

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

// The append journal. Under Wine a TerminateProcess stops a large WriteFile part way (it is a
// POSIX write killed by a signal there); Windows itself gives no written promise either way. So
// before each row the journal beside the library records where the row starts and the row itself:
// after a kill, a tail of the library that is a proper beginning of that row, starting there, is
// provably this program's own part-row and is cut; any other tail is kept (AppendJournal.h). NTFS
// streams or extended attributes would do the same without a file, but Wine has neither.
constexpr wchar_t kJournalSuffix[] = L".veltrana-append";

std::wstring JournalPath(const std::wstring& library) {
  return FolderOf(library) + L"\\." + NameOf(library) + kJournalSuffix;
}

bool ReadWhole(HANDLE h, std::string& bytes, std::size_t limit) {
  bytes.clear();
  char buffer[4096];
  for (;;) {
    DWORD got = 0;
    if (!ReadFile(h, buffer, sizeof buffer, &got, nullptr)) return false;
    if (got == 0) return true;
    bytes.append(buffer, got);
    if (bytes.size() > limit) return false;
  }
}

// Cuts the part-row a killed appender left, when the journal proves it is that row's; removes the
// journal either way.
void RepairFromJournal(HANDLE library, const std::wstring& journalPath) {
  std::string text;
  {
    Handle journal(CreateFileW(journalPath.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                               FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!journal.valid()) return;
    // A row is short; anything much larger is not a journal of ours.
    if (!ReadWhole(journal.get(), text, 1u << 24)) text.clear();
  }
  std::uint64_t size = 0;
  if (!FileSize(library, size)) text.clear();
  const auto cut = PartRowToCut(text, size, [&](std::uint64_t offset, std::size_t count, std::string& bytes) {
    bytes.assign(count, '\0');
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(library, bytes.data(), static_cast<DWORD>(count), &got, &at) && got == count;
  });
  if (cut) Truncate(library, *cut);
  DeleteFileW(journalPath.c_str());
}

class WindowsAppendFile final : public AppendFile {
 public:
  WindowsAppendFile(HANDLE h, std::wstring journalPath) : handle_(h), journalPath_(std::move(journalPath)) {}
  ~WindowsAppendFile() override {
    if (!journal_.valid()) return;
    journal_.Close();
    DeleteFileW(journalPath_.c_str());
  }
  bool EndsInsideLine() override {
    std::uint64_t size = 0;
    if (!FileSize(handle_.get(), size) || size == 0) return false;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>((size - 1) & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>((size - 1) >> 32);
    char last = 0;
    DWORD got = 0;
    if (!ReadFile(handle_.get(), &last, 1, &got, &at) || got != 1) return false;
    return last != '\n';
  }
  bool AppendWhole(std::string_view row) override {
    std::uint64_t before = 0;
    if (!FileSize(handle_.get(), before)) return false;
    // No row goes out unjournalled: without the record a kill could leave a part-row nobody may cut.
    if (!Journal(before, row)) return false;
    if (WriteAll(handle_.get(), row, true)) return true;
    // Never leave part of a row behind.
    Truncate(handle_.get(), before);
    return false;
  }

 private:
  bool Journal(std::uint64_t offset, std::string_view row) {
    if (!journal_.valid()) {
      HANDLE h = CreateFileW(journalPath_.c_str(), GENERIC_WRITE, kShareAll, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_HIDDEN, nullptr);
      if (h == INVALID_HANDLE_VALUE) return false;
      journal_.Reset(h);
    }
    LARGE_INTEGER start{};
    return SetFilePointerEx(journal_.get(), start, nullptr, FILE_BEGIN) &&
           WriteAll(journal_.get(), AppendJournalEntry(offset, row), false) && SetEndOfFile(journal_.get());
  }

  Handle handle_;
  std::wstring journalPath_;
  Handle journal_;
};

class WindowsReplacement final : public Replacement {
 public:
  // In place: file is the target itself, emptied. Otherwise file is the marked new file at newPath.
  WindowsReplacement(HANDLE file, std::wstring target, std::wstring newPath, DWORD targetAttributes)
      : file_(file), target_(std::move(target)), newPath_(std::move(newPath)), targetAttributes_(targetAttributes) {}
  ~WindowsReplacement() override {
    if (InPlace() || committed_) return;
    file_.Close();
    DeleteFileW(newPath_.c_str());
  }

  bool Append(std::string_view data) override {
    if (!WriteAll(file_.get(), data, false)) failed_ = true;
    return !failed_;
  }

  bool Commit() override {
    if (committed_) return true;
    if (failed_ || !FlushFileBuffers(file_.get())) return false;
    if (InPlace()) return committed_ = file_.Close();
    // The library's own attributes (hidden, archive, ...) replace the mark; then the rename, written
    // through to the disk before it returns.
    if (!file_.Close()) return false;
    DWORD attributes = targetAttributes_ & (FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE |
                                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
    if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    if (!SetFileAttributesW(newPath_.c_str(), attributes)) return false;
    for (int attempt = 0; attempt < kReplaceAttempts; ++attempt) {
      if (MoveFileExW(newPath_.c_str(), target_.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        return committed_ = true;
      }
      const DWORD error = GetLastError();
      if (error != ERROR_ACCESS_DENIED && error != ERROR_SHARING_VIOLATION && error != ERROR_LOCK_VIOLATION) break;
      Sleep(kReplacePauseMs);
    }
    return false;
  }

  bool InPlace() const override { return newPath_.empty(); }

 private:
  Handle file_;
  std::wstring target_;
  std::wstring newPath_;
  DWORD targetAttributes_;
  bool failed_ = false;
  bool committed_ = false;
};

class WindowsLibraryLock final : public LibraryLock {
 public:
  WindowsLibraryLock(HANDLE mutex, bool waited) : mutex_(mutex), waited_(waited) {}
  ~WindowsLibraryLock() override { ReleaseMutex(mutex_.get()); }
  bool Waited() const override { return waited_; }

 private:
  Handle mutex_;
  bool waited_;
};

std::wstring Hex16(std::uint64_t v) {
  std::wstring digits(kNewFileDigits, L'0');
  for (std::size_t i = 0; i < kNewFileDigits; ++i) {
    digits[kNewFileDigits - 1 - i] = L"0123456789abcdef"[v & 0xF];
    v >>= 4;
  }
  return digits;
}

// 16 hex digits that this process has not used before.
std::wstring FreshDigits() {
  static std::atomic<unsigned> counter{0};
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  return Hex16((static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
               static_cast<std::uint64_t>(now.QuadPart) * 0x9E3779B97F4A7C15ull ^ ++counter);
}

bool IsNewFileName(const std::wstring& name, const std::wstring& libraryName) {
  const std::wstring prefix = L"." + libraryName + kNewFileInfix;
  if (name.size() != prefix.size() + kNewFileDigits || name.compare(0, prefix.size(), prefix) != 0) return false;
  for (std::size_t i = prefix.size(); i < name.size(); ++i) {
    const wchar_t c = name[i];
    if (!((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'))) return false;
  }
  return true;
}

// The library's real path (links followed), or the path as given when the host cannot resolve it.
std::wstring ResolvedLibrary(const std::wstring& path) {
  Handle h(CreateFileW(path.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!h.valid()) return path;
  std::wstring real = FinalPath(h.get());
  return real.empty() ? path : real;
}

// Where two spellings of one library folder meet: its final path, upper-cased as the file system
// compares names.
std::wstring LockName(const std::wstring& libraryPath) {
  std::wstring folder = FolderOf(libraryPath);
  Handle h(CreateFileW(folder.c_str(), 0, kShareAll, nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (h.valid()) {
    const std::wstring real = FinalPath(h.get());
    if (!real.empty()) folder = real;
  }
  if (!folder.empty()) {
    CharUpperBuffW(folder.data(), static_cast<DWORD>(folder.size()));
  }
  // FNV-1a over the units: kernel object names must not hold backslashes and stay short.
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (wchar_t c : folder) {
    hash ^= static_cast<std::uint16_t>(c);
    hash *= 0x100000001b3ull;
  }
  return L"Local\\VeltranaLibrary-" + Hex16(hash);
}

class WindowsEnv final : public Env {
 public:
  std::unique_ptr<SequentialFile> OpenSequential(const std::string& path) override {
    const std::wstring wide = Win32Name(path);
    // A folder cannot be opened without FILE_FLAG_BACKUP_SEMANTICS, so it gives null here.
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ, kShareAll, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    std::uint64_t size = 0;
    FileSize(h, size);
    return std::make_unique<WindowsSequentialFile>(h, size);
  }

  CreateResult CreateNewFile(const std::string& path, std::unique_ptr<WritableFile>& file) override {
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

  bool EntryExists(const std::string& path) override {
    // The attributes of a link itself, so a dangling one exists too.
    return GetFileAttributesW(Win32Name(path).c_str()) != INVALID_FILE_ATTRIBUTES;
  }

  bool RemoveFile(const std::string& path) override { return DeleteFileW(Win32Name(path).c_str()) != 0; }

  // NTFS only; FAT and network shares without links fail, and the caller copies instead. The name
  // of a link resolves to its target when the link is made, so a symbolic link is followed.
  bool LinkFile(const std::string& existing, const std::string& newPath) override {
    return CreateHardLinkW(Win32Name(newPath).c_str(), Win32Name(existing).c_str(), nullptr) != 0;
  }

  std::unique_ptr<AppendFile> OpenForAppend(const std::string& path) override {
    const std::wstring wide = Win32Name(path);
    HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    std::wstring real = FinalPath(h);
    const std::wstring journal = JournalPath(real.empty() ? wide : real);
    RepairFromJournal(h, journal);
    return std::make_unique<WindowsAppendFile>(h, journal);
  }

  std::unique_ptr<Replacement> BeginReplace(const std::string& path) override {
    const std::wstring wide = Win32Name(path);
    // May this user write the library? (A read-only one stays as it is.) The handle also leads
    // through links to the file that really gets the new content.
    std::wstring target;
    {
      Handle library(
          CreateFileW(wide.c_str(), GENERIC_WRITE, kShareAll, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (!library.valid()) return nullptr;
      target = FinalPath(library.get());
    }
    if (target.empty()) target = wide;
    // The read-only attribute is Windows' "may not be written", whoever asks (an administrator too).
    const DWORD attributes = GetFileAttributesW(target.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_READONLY)) return nullptr;

    // The new content goes to a fresh file beside the library, renamed over it in one step.
    const std::wstring folder = FolderOf(target);
    const std::wstring stem = folder + L"\\." + NameOf(target) + kNewFileInfix;
    bool noNewFile = false;
    for (int attempt = 0; attempt < 16 && !noNewFile; ++attempt) {
      const std::wstring newPath = stem + FreshDigits();
      HANDLE h = CreateFileW(newPath.c_str(), GENERIC_WRITE | WRITE_DAC, kShareAll, nullptr, CREATE_NEW, kNewFileMark,
                             nullptr);
      if (h != INVALID_HANDLE_VALUE) {
        if (!CopyAccessRules(target, h)) {
          CloseHandle(h);
          DeleteFileW(newPath.c_str());
          noNewFile = true;
          continue;
        }
        return std::make_unique<WindowsReplacement>(h, target, newPath, attributes);
      }
      const DWORD error = GetLastError();
      noNewFile = error == ERROR_ACCESS_DENIED;
      // Anything else (a full disk, a lost connection) would fail the rewrite in place as well.
      if (!noNewFile && error != ERROR_FILE_EXISTS) return nullptr;
    }
    if (!noNewFile) return nullptr;

    // No new file beside it (a folder this user may not write): rewrite the library itself.
    HANDLE h = CreateFileW(target.c_str(), GENERIC_WRITE, kShareAll, nullptr, TRUNCATE_EXISTING, FILE_ATTRIBUTE_NORMAL,
                           nullptr);
    if (h == INVALID_HANDLE_VALUE) return nullptr;
    return std::make_unique<WindowsReplacement>(h, target, std::wstring(), attributes);
  }

  std::unique_ptr<LibraryLock> LockLibrary(const std::string& path, const std::function<void()>& onWait) override {
    // A named mutex: nothing left on disk, untouched by the commit's rename, invisible to programs
    // that do not ask for it, and given up by the system when its holder dies (WAIT_ABANDONED).
    const std::wstring name = LockName(Win32Name(path));
    HANDLE mutex = CreateMutexW(nullptr, FALSE, name.c_str());
    if (!mutex) return nullptr;
    bool waited = false;
    DWORD result = WaitForSingleObject(mutex, 0);
    if (result == WAIT_TIMEOUT) {
      waited = true;
      if (onWait) onWait();
      result = WaitForSingleObject(mutex, INFINITE);
    }
    if (result != WAIT_OBJECT_0 && result != WAIT_ABANDONED) {
      CloseHandle(mutex);
      return nullptr;
    }
    return std::make_unique<WindowsLibraryLock>(mutex, waited);
  }

  void RemoveReplaceLeftovers(const std::string& path) override {
    const std::wstring target = ResolvedLibrary(Win32Name(path));
    const std::wstring folder = FolderOf(target);
    const std::wstring libraryName = NameOf(target);
    const std::wstring pattern = folder + L"\\." + libraryName + kNewFileInfix + L"*";
    WIN32_FIND_DATAW found;
    HANDLE search = FindFirstFileW(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
      const std::wstring name = found.cFileName;
      if ((found.dwFileAttributes & kNewFileMark) != kNewFileMark) continue;
      if (found.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) continue;
      if (!IsNewFileName(name, libraryName)) continue;
      DeleteFileW((folder + L"\\" + name).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }

 private:
  // The new file gets the library's access rules, so the rename does not change who may read or
  // write it. False when they cannot be read or given.
  static bool CopyAccessRules(const std::wstring& target, HANDLE newFile) {
    PACL dacl = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetNamedSecurityInfoW(target.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &dacl,
                              nullptr, &descriptor) != ERROR_SUCCESS) {
      return false;
    }
    SECURITY_DESCRIPTOR_CONTROL control = 0;
    DWORD revision = 0;
    GetSecurityDescriptorControl(descriptor, &control, &revision);
    // Inherited rules come with the folder anyway; only rules set on the library itself are copied.
    const SECURITY_INFORMATION which =
        DACL_SECURITY_INFORMATION |
        ((control & SE_DACL_PROTECTED) ? PROTECTED_DACL_SECURITY_INFORMATION : UNPROTECTED_DACL_SECURITY_INFORMATION);
    const DWORD result = SetSecurityInfo(newFile, SE_FILE_OBJECT, which, nullptr, nullptr, dacl, nullptr);
    LocalFree(descriptor);
    return result == ERROR_SUCCESS;
  }
};

}  // namespace

Env& Env::Default() {
  static WindowsEnv env;
  return env;
}

}  // namespace platform
