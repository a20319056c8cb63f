#!/usr/bin/env bash
# Builds the Debian package of the tool with CPack:
#
#   scripts/build-deb.sh [BUILD_DIR]    -> BUILD_DIR/qz-firmware-upgrade_<version>_<arch>.deb
#
# A new BUILD_DIR (build-deb/ unless named) is configured without the tests; one that exists,
# such as test.sh's build/, is built as it was configured. The package's path is the last line
# printed. Install it with: sudo apt install ./BUILD_DIR/qz-firmware-upgrade_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_packages

dir=${1:-build-deb}
if [ -f "$dir/CMakeCache.txt" ]; then
    qz_build "$dir"
else
    qz_build "$dir" -DQZ_BUILD_TESTS=OFF
fi
# One package in the folder, so that a glob over it finds this one and no older version.
rm -f "$dir"/qz-firmware-upgrade_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/qz-firmware-upgrade_*.deb
