#!/usr/bin/env bash
# Converts the bundled examples into a copy of the demo library inside a temporary
# application-data folder, then prints the log and the library. The user's own library is never touched.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target veltrana-import

appdata=$(mktemp -d)
trap 'rm -rf "$appdata"' EXIT
mkdir -p "$appdata/Veltrana"
cp examples/demo-library.txt "$appdata/Veltrana/materials.txt"

echo "== conversion log"
status=0
(cd "$appdata" && XDG_DATA_HOME="$appdata" "$OLDPWD/build/default/src/cli/veltrana-import" \
    "$OLDPWD/examples/solidworks-library.sldmat" "$OLDPWD/examples/hand-kept.sldmat") || status=$?

echo "== library: $appdata/Veltrana/materials.txt"
cat "$appdata/Veltrana/materials.txt"
exit "$status"
