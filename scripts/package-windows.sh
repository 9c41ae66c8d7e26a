#!/usr/bin/env bash
# Makes the Windows packages from the windows preset (mingw-w64 cross build):
#   build/windows/packages/VeltranaMaterialImporter-1.0.0.1-win64.exe  (installer with uninstaller)
#   build/windows/packages/VeltranaMaterialImporter-1.0.0.1-win64.zip
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset windows >/dev/null
cmake --build --preset windows --target veltrana-import veltrana-importer
# Only the packaged program: the test executables are not part of the install.
(cd build/windows && cpack -G "NSIS;ZIP" -B packages >packages.log 2>&1) || {
  cat build/windows/packages.log >&2
  exit 1
}
ls -l build/windows/packages/*.exe build/windows/packages/*.zip
