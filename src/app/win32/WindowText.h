// Whole-text reads of windows and the UTF-8 texts of the template table as wide strings.
#pragma once

#include <windows.h>

#include <string>

namespace win32 {

// The window's whole text (GetWindowTextLengthW, GetWindowTextW); empty for a window without text.
std::wstring WindowText(HWND window);

// A UTF-8 text (the template table's) as UTF-16.
std::wstring Widen(const char* utf8);

}  // namespace win32
