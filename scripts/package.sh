#!/usr/bin/env bash
# Makes the Debian package build/package/veltrana-importer_<version>_<arch>.deb: installs what is
# missing, builds the two programs in the default build with two jobs, then runs CPack on it.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake --preset default >/dev/null
cmake --build --preset default --target veltrana-import veltrana-importer debian-changelog
cpack --preset deb
ls build/package/*.deb
