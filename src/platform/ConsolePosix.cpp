// Terminal queries and signal set-up for POSIX hosts.
#include <unistd.h>

#include <csignal>

#include "Console.h"

namespace platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

// The bytes go out as written already.
void UseUtf8StandardStreams() {}

}  // namespace platform
