// Window driving and file helpers of the native window's tests.
#include "WindowDriver.h"

#include <shlobj.h>

#include <cstdio>
#include <thread>

namespace windriver {

// Converts in two passes: the first call, given a null buffer, only measures the UTF-16 length,
// and the second fills a string of exactly that size. No terminator is added, because the input
// length is passed explicitly.
std::wstring Widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  const int units = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring wide(static_cast<std::size_t>(units), L'\0');
  ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), units);
  return wide;
}

// Only a leading slash gets the Z: drive prefix. For example, "/tmp/a.txt" becomes "Z:\tmp\a.txt",
// while "a/b" becomes "a\b".
std::wstring HostPath(const std::string& path) {
  std::wstring wide = Widen(path);
  const bool posix = !wide.empty() && wide[0] == L'/';
  for (wchar_t& c : wide)
    if (c == L'/') c = L'\\';
  return posix ? L"Z:" + wide : wide;
}

// A file that cannot be opened yields an empty string, the same result as an empty file. The file
// is read in 64 KiB chunks until fread returns 0.
std::string ReadFile(const std::wstring& path) {
  std::string bytes;
  FILE* f = ::_wfopen(path.c_str(), L"rb");
  if (f == nullptr) return bytes;
  char buffer[65536];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  std::fclose(f);
  return bytes;
}

// Does nothing when the open fails. "wb" truncates any existing file.
void WriteFile(const std::wstring& path, const std::string& bytes) {
  FILE* f = ::_wfopen(path.c_str(), L"wb");
  if (f == nullptr) return;
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Returns true for directories as well, since any attributes count as existing.
bool FileExists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

namespace {

// TRUE asks the shell to create the app-data folder. If the call fails, appData stays empty and
// the result is just "\Veltrana".
std::wstring LibraryFolder() {
  wchar_t appData[MAX_PATH] = L"";
  ::SHGetSpecialFolderPathW(nullptr, appData, CSIDL_APPDATA, TRUE);
  return std::wstring(appData) + L"\\Veltrana";
}

}  // namespace

std::wstring LibraryPath() { return LibraryFolder() + L"\\materials.txt"; }

// A null pointer removes the library. The file is deleted before the folder, because
// RemoveDirectoryW needs an empty folder. When writing, the folder is created first so the open in
// WriteFile can succeed; creating a folder that already exists is harmless.
void SetLibrary(const std::string* bytes) {
  if (bytes == nullptr) {
    ::DeleteFileW(LibraryPath().c_str());
    ::RemoveDirectoryW(LibraryFolder().c_str());  // only when nothing else is in it
    return;
  }
  ::CreateDirectoryW(LibraryFolder().c_str(), nullptr);
  WriteFile(LibraryPath(), *bytes);
}

std::wstring Text(HWND window) {
  const LRESULT length = Send(window, WM_GETTEXTLENGTH);
  // One extra unit leaves room for the terminator that WM_GETTEXT writes, and resizing to the
  // copied count drops it again.
  std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
  const LRESULT copied = Send(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
  text.resize(static_cast<std::size_t>(copied));
  return text;
}

std::wstring ClassName(HWND window) {
  wchar_t name[256] = L"";
  ::GetClassNameW(window, name, 256);
  return name;
}

namespace {

// Carries the search state into Visit through the LPARAM. found stays null until a window matches.
struct Search {
  DWORD pid;
  const std::wstring* caption;
  HWND except;
  HWND found;
};

BOOL CALLBACK Visit(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD pid = 0;
  ::GetWindowThreadProcessId(window, &pid);
  // Skips windows of other processes, the excluded window and hidden windows.
  if (pid != search->pid || window == search->except || !::IsWindowVisible(window)) return TRUE;
  wchar_t text[256] = L"";
  ::GetWindowTextW(window, text, 256);
  if (*search->caption != text) return TRUE;
  search->found = window;
  // Returning FALSE stops EnumWindows at the first match.
  return FALSE;
}

}  // namespace

// The do-while runs at least one search even with a zero timeout. The except parameter lets a
// caller find a second window with the same caption.
HWND WaitForWindow(DWORD pid, const std::wstring& caption, HWND except, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  do {
    Search search{pid, &caption, except, nullptr};
    ::EnumWindows(&Visit, reinterpret_cast<LPARAM>(&search));
    if (search.found != nullptr) return search.found;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < end);
  return nullptr;
}

bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Returns true at once if the window is already gone.
  while (::IsWindow(window)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

std::vector<HWND> Children(HWND dialog) {
  std::vector<HWND> children;
  // Lists only direct children, in Z order.
  for (HWND child = ::GetWindow(dialog, GW_CHILD); child != nullptr; child = ::GetWindow(child, GW_HWNDNEXT))
    children.push_back(child);
  return children;
}

RECT ClientRectOf(HWND control) {
  RECT rect;
  ::GetWindowRect(control, &rect);
  ::MapWindowPoints(nullptr, ::GetParent(control), reinterpret_cast<POINT*>(&rect), 2);
  return rect;
}

LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  DWORD_PTR answer = 0;
  // Waits up to 60 seconds. Timeout or failure gives -1, which cannot be told apart from a real
  // result of -1.
  if (!::SendMessageTimeoutW(window, message, wParam, lParam, SMTO_NORMAL, 60000, &answer)) return -1;
  return static_cast<LRESULT>(answer);
}

HWND FocusOf(HWND window) {
  GUITHREADINFO info = {};
  info.cbSize = sizeof info;
  // Reports the focus of the GUI thread that owns the window, which may belong to another window
  // of that thread.
  if (!::GetGUIThreadInfo(::GetWindowThreadProcessId(window, nullptr), &info)) return nullptr;
  return info.hwndFocus;
}

void PressEscape(HWND dialog) {
  // Posting goes to the focused control so the keys arrive as they would from the keyboard.
  // Delivery is asynchronous, so callers must wait for the result.
  HWND target = FocusOf(dialog);
  if (target == nullptr) target = dialog;
  ::PostMessageW(target, WM_KEYDOWN, VK_ESCAPE, 0x00010001);
  ::PostMessageW(target, WM_KEYUP, VK_ESCAPE, static_cast<LPARAM>(0xC0010001u));
}

bool WaitForFile(const std::wstring& path, std::chrono::milliseconds timeout) {
  const auto end = std::chrono::steady_clock::now() + timeout;
  // Polls every 50 ms. This only checks existence, and the file may still be being written.
  while (!FileExists(path)) {
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

}  // namespace windriver
