#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and runs every test on Qt's offscreen platform;
# builds the Debian package from that build and checks it, with an install under another
# prefix (scripts/build-deb.sh, scripts/check-deb.sh); then the Windows build and its tests
# under Wine (scripts/build-windows.sh, scripts/wine-tests.sh), the same tests under the
# sanitizers (scripts/sanitize.sh) and the receive path under the fuzzer for a bounded time
# (scripts/fuzz.sh).
#
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the normal build, its tests and the package only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
qz_install_packages
qz_build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
scripts/build-deb.sh build
scripts/check-deb.sh build/qz-firmware-upgrade_*.deb

[ "${1:-}" = "--quick" ] && exit 0
windows_start=$SECONDS
scripts/build-windows.sh
scripts/wine-tests.sh
echo "Windows build and Wine tests: $((SECONDS - windows_start)) s"
scripts/sanitize.sh
scripts/fuzz.sh 60
