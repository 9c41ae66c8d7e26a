#!/usr/bin/env bash
# Fails when a file above the host layer includes an operating-system header: every system call
# belongs in src/platform. The model, the reader and the conversion include only standard C++
# headers; the command-line tool as well; the windows only their toolkit's headers (Qt, or the
# Win32 headers of the native Windows window).
set -euo pipefail
cd "$(dirname "$0")/.."

status=0
# Any <something.h> is a C or system header; the standard C++ headers have no suffix.
if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<[^>]*\.h>' src/model src/sldmat src/conversion src/cli; then
  echo "check-includes: the lines above include a system header outside src/platform" >&2
  status=1
fi
if grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|signal|pthread|dlfcn|termios|sys/[^>]*)\.h>' src/app; then
  echo "check-includes: the lines above include a POSIX header in the window" >&2
  status=1
fi
exit $status
