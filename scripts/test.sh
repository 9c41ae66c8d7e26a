#!/usr/bin/env bash
# Installs what is missing, builds with two jobs and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

export QT_QPA_PLATFORM=offscreen

echo "== build and test (default preset)"
cmake --preset default >/dev/null
cmake --build --preset default
ctest --preset default -j2
