// Console queries for Windows hosts.
#include <windows.h>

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

}  // namespace platform
