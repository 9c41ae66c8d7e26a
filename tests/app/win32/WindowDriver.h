// Drives a native dialog from outside its thread or process, the way a user or an accessibility
// tool would: finds windows, sends control messages, reads texts and positions. Also the files the
// window tests share: the application-data library and the fixtures of the Linux build.
#pragma once

#include <windows.h>

#include <chrono>
#include <string>
#include <vector>

namespace windriver {

// The windows' captions, and the fixtures that the windows' results are compared with.
inline const std::wstring kMainCaption = L"Veltrana\u2122 Material Importer";
inline const std::wstring kAboutCaption = L"About Veltrana\u2122 Material Importer";
inline const std::string kExamples = VELTRANA_EXAMPLES;
inline const std::string kCliData = VELTRANA_CLI_DATA;

// A path of this machine's file system as the Windows program sees it, with backslashes: a POSIX
// absolute path goes through Wine's drive Z:.
std::wstring HostPath(const std::string& path);

std::string ReadFile(const std::wstring& path);  // the whole file; empty when it cannot be read
void WriteFile(const std::wstring& path, const std::string& bytes);
bool FileExists(const std::wstring& path);

// %APPDATA%\Veltrana\materials.txt and its folder (created when missing).
std::wstring LibraryPath();
// Writes the library (folder created), or removes it and its folder when bytes is null.
void SetLibrary(const std::string* bytes);

std::wstring Widen(const std::string& utf8);

// The first visible top-level window with that caption that belongs to the process (pid) and is
// not `except`; polls until timeout, returning null when none appears.
HWND WaitForWindow(DWORD pid, const std::wstring& caption, HWND except = nullptr,
                   std::chrono::milliseconds timeout = std::chrono::seconds(30));
// Waits until the window is gone (IsWindow false); false on timeout.
bool WaitUntilGone(HWND window, std::chrono::milliseconds timeout = std::chrono::seconds(30));

std::wstring Text(HWND window);  // WM_GETTEXTLENGTH + WM_GETTEXT
std::wstring ClassName(HWND window);
// The dialog's children in Z order, which is template (and tab) order.
std::vector<HWND> Children(HWND dialog);
// A control's rectangle in its dialog's client coordinates, in pixels.
RECT ClientRectOf(HWND control);
// Sends a message that may take long (a conversion): fails the wait after a minute instead of
// hanging the test. Returns the answer.
LRESULT Send(HWND window, UINT message, WPARAM wParam = 0, LPARAM lParam = 0);
// The window that has the keyboard focus in the thread that owns window.
HWND FocusOf(HWND window);
// Presses Escape where the focus is: posted, as the keyboard's message would be.
void PressEscape(HWND dialog);

// Waits until path exists (the screenshot hand-over); false on timeout.
bool WaitForFile(const std::wstring& path, std::chrono::milliseconds timeout);

}  // namespace windriver
