#!/usr/bin/env bash
# Cross-builds the Windows programs and tests into build-win/ with Debian's mingw-w64, linked
# statically (no DLL beside any .exe): the upgrade core, the port classes over the real
# Windows calls, and the tests that scripts/wine-tests.sh runs under Wine.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_windows_packages

dir=${1:-build-win}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j2
