// What the command-line tool asks of the terminal it runs in.
#pragma once

namespace platform {

// True when standard error is a terminal (where a progress bar can be drawn).
bool StandardErrorIsTerminal();

// A reader of standard output that goes away must not end the process between two stages of a
// conversion: writes then fail instead of killing it.
void IgnoreBrokenPipe();

}  // namespace platform
