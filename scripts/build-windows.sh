#!/usr/bin/env bash
# Cross-builds the Windows programs and tests into build-win/ with Debian's mingw-w64, linked
# statically (no DLL beside any .exe): the upgrade core, the port classes over the real
# Windows calls, qz-flash.exe, and the tests that scripts/wine-tests.sh runs under Wine.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_windows_packages
# qz-flash's two header-only libraries, taken from the build machine's packages.
qz_install_missing libcli11-dev nlohmann-json3-dev

dir=${1:-build-win}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j2
