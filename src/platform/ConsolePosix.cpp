// Terminal queries and signal set-up for POSIX hosts.
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include "Console.h"

namespace platform {

bool StandardErrorIsTerminal() { return ::isatty(STDERR_FILENO) == 1; }

void IgnoreBrokenPipe() { std::signal(SIGPIPE, SIG_IGN); }

namespace {

void WriteAll(std::FILE* stream, std::string_view text) {
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

}  // namespace

void WriteStandardOutput(std::string_view utf8) { WriteAll(stdout, utf8); }

void WriteStandardError(std::string_view utf8) { WriteAll(stderr, utf8); }

}  // namespace platform
