// Console queries for Windows hosts.
#include <windows.h>

#include <climits>
#include <string>

#include "Console.h"

namespace platform {

// The bar moves the cursor with escape sequences, which a console shows only with virtual-terminal
// processing on (Windows 10 and later); where that cannot be turned on, no bar is drawn.
bool StandardErrorIsTerminal() {
  HANDLE err = GetStdHandle(STD_ERROR_HANDLE);
  DWORD mode = 0;
  if (err == INVALID_HANDLE_VALUE || !err || !GetConsoleMode(err, &mode)) return false;
  return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
         SetConsoleMode(err, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

// Windows has no broken-pipe signal: a write to a pipe whose reader has gone simply fails.
void IgnoreBrokenPipe() {}

namespace {

// Straight to the handle, past the C runtime's text mode: the same bytes as on every other host,
// line feeds not turned into CR LF.
void WriteAll(DWORD which, std::string_view utf8) {
  HANDLE h = GetStdHandle(which);
  if (h == INVALID_HANDLE_VALUE || !h || utf8.empty() || utf8.size() > INT_MAX) return;
  DWORD mode = 0;
  if (GetConsoleMode(h, &mode)) {
    const int n = static_cast<int>(utf8.size());
    std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, nullptr, 0)), L'\0');
    if (wide.empty()) return;
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), n, wide.data(), static_cast<int>(wide.size()));
    const wchar_t* p = wide.data();
    std::size_t left = wide.size();
    while (left > 0) {
      DWORD written = 0;
      const DWORD chunk = left > 8192 ? 8192 : static_cast<DWORD>(left);
      if (!WriteConsoleW(h, p, chunk, &written, nullptr) || written == 0) return;
      p += written;
      left -= written;
    }
    return;
  }
  const char* p = utf8.data();
  std::size_t left = utf8.size();
  while (left > 0) {
    DWORD written = 0;
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    if (!WriteFile(h, p, chunk, &written, nullptr) || written == 0) return;
    p += written;
    left -= written;
  }
}

}  // namespace

void WriteStandardOutput(std::string_view utf8) { WriteAll(STD_OUTPUT_HANDLE, utf8); }

void WriteStandardError(std::string_view utf8) { WriteAll(STD_ERROR_HANDLE, utf8); }

}  // namespace platform
