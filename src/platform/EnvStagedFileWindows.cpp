// A new file for a path (the report) on Windows hosts: written beside the path, hidden and marked,
// and renamed over it when complete.
#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "EnvWindows.h"
#include "RenameRetry.h"
#include "WindowsPath.h"

namespace platform::windows {
namespace {

// A new file beside its path, hidden while it is written, renamed over the path when complete.
class WindowsStagedFile final : public StagedFile {
 public:
  WindowsStagedFile(HANDLE h, std::wstring target, std::wstring newPath, DWORD attributes)
      : file_(h), target_(std::move(target)), newPath_(std::move(newPath)), attributes_(attributes) {}
  ~WindowsStagedFile() override {
    if (published_) return;
    file_.Close();
    DeleteFileW(newPath_.c_str());
  }
  bool Append(std::string_view data) override { return file_.valid() && WriteAll(file_.get(), data, false); }
  // Renamed as the library is: through its handle (replacing a report that others hold open with
  // deletion shared), else by name. The file keeps its mark until it is in place, so a run killed
  // before the rename leaves a file the next run for this path can prove to be a leftover.
  bool Publish() override {
    if (published_) return true;
    if (!file_.valid() || !FlushFileBuffers(file_.get())) return false;
    const auto byHandle = [&] { return RenameByHandle(file_.get(), target_); };
    const auto byName = [&] {
      if (file_.valid() && !file_.Close()) return RenameAnswer::Failed;
      return RenameByName(newPath_, target_);
    };
    if (!RenameWithRetries(
            byHandle, byName, [] { Sleep(kReplacePauseMs); }, kReplaceAttempts)) {
      return false;
    }
    published_ = true;
    // In place: the mark gives way to the attributes the earlier report had.
    GiveAttributes(file_, target_, attributes_);
    return true;
  }

 private:
  Handle file_;
  std::wstring target_;
  std::wstring newPath_;
  DWORD attributes_;
  bool published_ = false;
};

}  // namespace

std::unique_ptr<StagedFile> WindowsEnv::BeginNewFile(const std::string& path) {
  const std::wstring wide = Win32Name(path);
  std::wstring target;
  DWORD attributes = FILE_ATTRIBUTE_NORMAL;
  {
    // A file there must be one this user may write and replace, that no other program holds open
    // without sharing deletion: found now, before anything is converted, rather than at the
    // rename. A folder does not open without backup semantics, so it is refused here too.
    bool mayDelete = true;
    Handle existing(OpenToReplace(wide, 0, mayDelete));
    if (existing.valid()) {
      if (!mayDelete) return nullptr;
      target = FinalPath(existing.get());
      if (target.empty()) target = wide;
      const DWORD old = GetFileAttributesW(target.c_str());
      if (old == INVALID_FILE_ATTRIBUTES || (old & FILE_ATTRIBUTE_READONLY)) return nullptr;
      attributes = old & kCarriedAttributes;
      if (attributes == 0) attributes = FILE_ATTRIBUTE_NORMAL;
    } else if (GetLastError() == ERROR_FILE_NOT_FOUND) {
      target = FullPath(wide);
    } else {
      return nullptr;
    }
  }
  // What a run killed while it wrote a report for this path left beside it.
  RemoveMarkedLeftovers(FolderOf(target), NameOf(target), true);
  const std::wstring stem = FolderOf(target) + L"\\." + NameOf(target) + kNewFileInfix;
  for (int attempt = 0; attempt < 16; ++attempt) {
    const std::wstring newPath = stem + FreshDigits();
    // DELETE: Publish renames the file through this handle. Nobody else may write or remove it
    // while it is written, and its mark says whose it is should the run be killed.
    HANDLE h = CreateFileW(newPath.c_str(), GENERIC_WRITE | DELETE, FILE_SHARE_READ, nullptr, CREATE_NEW, kNewFileMark,
                           nullptr);
    if (h != INVALID_HANDLE_VALUE) return std::make_unique<WindowsStagedFile>(h, target, newPath, attributes);
    if (GetLastError() != ERROR_FILE_EXISTS) return nullptr;
  }
  return nullptr;
}

}  // namespace platform::windows
