// The library opened for rows on Windows hosts: each row whole or not at all, and the append journal
// in a file beside the library, so that the next appender cuts a row a kill left unfinished only
// when it is provably that row's.
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "AppendJournal.h"
#include "EnvWindows.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

// The append journal. Under Wine a TerminateProcess stops a large WriteFile part way (it is a
// POSIX write killed by a signal there); Windows itself gives no written promise either way. So
// before each row the journal beside the library records where the row starts and the row itself,
// and once the row's write returned its state byte says so: after a kill, a tail of the library that
// is a proper beginning of a row still being written, starting there, is provably this program's
// own part-row and is cut; any other tail is kept (AppendJournal.h). NTFS streams or extended
// attributes would do the same without a file, but Wine has neither.
//
// The side file is this program's only while it proves it: a plain file (never a link, which is
// not followed) that begins as a journal entry. Anything else at its name is a user's and stays as it
// is; the journal is made only as a new file, and where it cannot be (a folder that refuses new
// files, a user's file at the name) the rows are appended without it, as on a POSIX file system
// without extended attributes.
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

// Cuts the part-row a killed appender left, when the journal proves it is that row's, and removes
// the journal. A file at the journal's name that is not a journal of ours (a link, a folder, a
// user's file) is left as it is.
void RepairFromJournal(HANDLE library, const std::wstring& journalPath) {
  Handle journal(CreateFileW(journalPath.c_str(), GENERIC_READ | DELETE, kShareAll, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!journal.valid()) return;
  BY_HANDLE_FILE_INFORMATION info;
  if (!GetFileInformationByHandle(journal.get(), &info) ||
      (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT))) {
    return;
  }
  std::string text;
  // A row is short; anything much larger is not a journal of ours.
  if (!ReadWhole(journal.get(), text, 1u << 24) || !IsAppendJournal(text)) return;
  std::uint64_t size = 0;
  if (!FileSize(library, size)) return;
  const auto cut = PartRowToCut(text, size, [&](std::uint64_t offset, std::size_t count, std::string& bytes) {
    bytes.assign(count, '\0');
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD got = 0;
    return ReadFile(library, bytes.data(), static_cast<DWORD>(count), &got, &at) && got == count;
  });
  // Kept when the cut failed, so the next appender tries again.
  if (cut && !Truncate(library, *cut)) return;
  DeleteByHandle(journal.get());
}

class WindowsAppendFile final : public AppendFile {
 public:
  WindowsAppendFile(HANDLE h, std::wstring journalPath) : handle_(h), journalPath_(std::move(journalPath)) {}
  ~WindowsAppendFile() override { DropJournal(); }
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
    if (!FileSize(handle_.get(), before)) {
      failure_ = Status::FromLastError(path_, GetLastError());
      return false;
    }
    // Without the journal a kill could leave a part-row that stays as an unfinished line; that is
    // still better than refusing rows where no side file can be made.
    Journal(before, row);
    if (WriteAll(handle_.get(), row, true)) {
      MarkRowWhole();
      return true;
    }
    failure_ = Status::FromLastError(path_, GetLastError());
    // Never leave part of a row behind.
    Truncate(handle_.get(), before);
    return false;
  }
  Status Failure() const override { return failure_; }
  // The library as failures name it.
  void NameInFailures(std::string path) { path_ = std::move(path); }

 private:
  std::string path_;
  Status failure_;

  void Journal(std::uint64_t offset, std::string_view row) {
    if (!journal_.valid()) {
      if (noJournal_) return;
      // Only ever a new file: whatever is at the name already (a user's file, a link, a journal
      // that could not be removed) is not written to.
      HANDLE h = CreateFileW(journalPath_.c_str(), GENERIC_WRITE | DELETE, kShareAll, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
      if (h == INVALID_HANDLE_VALUE) {
        noJournal_ = true;
        return;
      }
      journal_.Reset(h);
    }
    LARGE_INTEGER start{};
    if (!SetFilePointerEx(journal_.get(), start, nullptr, FILE_BEGIN) ||
        !WriteAll(journal_.get(), AppendJournalEntry(offset, row), false) || !SetEndOfFile(journal_.get())) {
      // A half-written entry proves nothing, but neither may it stay for the next appender.
      DropJournal();
      noJournal_ = true;
    }
  }

  // Once the row's write returned, the entry must stop naming it as being written.
  void MarkRowWhole() {
    if (!journal_.valid()) return;
    OVERLAPPED at = {};
    at.Offset = static_cast<DWORD>(kAppendJournalStateAt);
    DWORD written = 0;
    if (!WriteFile(journal_.get(), &kAppendJournalRowWhole, 1, &written, &at) || written != 1) {
      DropJournal();
      noJournal_ = true;
    }
  }

  void DropJournal() {
    if (!journal_.valid()) return;
    if (DeleteByHandle(journal_.get())) {
      journal_.Close();
      return;
    }
    // Emptied first, so that no entry outlives us should the removal by name fail too; the name is
    // the file this appender made, and DeleteFileW removes a link there, not its target.
    LARGE_INTEGER start{};
    SetFilePointerEx(journal_.get(), start, nullptr, FILE_BEGIN);
    SetEndOfFile(journal_.get());
    journal_.Close();
    DeleteFileW(journalPath_.c_str());
  }

  Handle handle_;
  std::wstring journalPath_;
  Handle journal_;
  bool noJournal_ = false;
};

}  // namespace

Status WindowsEnv::OpenForAppend(const std::string& path, std::unique_ptr<AppendFile>& file) {
  const std::wstring wide = Win32Name(path);
  HANDLE h = CreateFileW(wide.c_str(), GENERIC_READ | GENERIC_WRITE, kShareAll, nullptr, OPEN_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return Status::FromLastError(path, GetLastError());
  std::wstring real = FinalPath(h);
  const std::wstring journal = JournalPath(real.empty() ? wide : real);
  RepairFromJournal(h, journal);
  auto opened = std::make_unique<WindowsAppendFile>(h, journal);
  opened->NameInFailures(path);
  file = std::move(opened);
  return Status();
}

}  // namespace platform::windows
