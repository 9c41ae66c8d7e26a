#!/usr/bin/env bash
# Runs one Windows program under Wine in the prefix that WINEPREFIX names (the cross build's
# emulator: ctest and the test scripts call it).
#
#   WINEPREFIX=/tmp/x/prefix bash scripts/wine-run.sh PROGRAM.exe [ARG...]
#
# Wine's helper processes inherit the standard streams of the program that started them and keep
# them open, so a pipe to wine never ends: wine's streams go to files here, copied out once it
# exits. Standard input is /dev/null. The exit status is the program's.
set -u
if [ -z "${WINEPREFIX:-}" ] || [ ! -d "$WINEPREFIX" ]; then
  echo "wine-run: WINEPREFIX must name a prepared prefix (scripts/windows-test.sh makes one)" >&2
  exit 125
fi
export WINEDEBUG=${WINEDEBUG:--all}
streams=$(mktemp -d "${TMPDIR:-/tmp}/veltrana-wine-run.XXXXXX")
wine "$@" </dev/null >"$streams/out" 2>"$streams/err"
status=$?
cat "$streams/out"
cat "$streams/err" >&2
rm -rf "$streams"
exit "$status"
