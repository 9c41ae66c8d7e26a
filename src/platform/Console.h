// What the command-line tool asks of the terminal it runs in.
#pragma once

#include <string_view>

namespace platform {

// True when standard error is a terminal (where a progress bar can be drawn).
bool StandardErrorIsTerminal();

// A reader of standard output that goes away must not end the process between two stages of a
// conversion: writes then fail instead of killing it.
void IgnoreBrokenPipe();

// Writes UTF-8 text to standard output (or standard error) at once, bytes and line ends as given.
// On a Windows console it goes through the console's wide-character output instead, so that every
// letter shows whatever the console's code page is; redirected to a file or a pipe it stays UTF-8.
void WriteStandardOutput(std::string_view utf8);
void WriteStandardError(std::string_view utf8);

}  // namespace platform
