#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and runs every test on Qt's offscreen platform;
# then the same tests under the sanitizers (scripts/sanitize.sh) and the receive path under
# the fuzzer for a bounded time (scripts/fuzz.sh).
#
#   ./test.sh           everything, as CI runs it
#   ./test.sh --quick   the normal build and its tests only
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
qz_install_packages
qz_build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2

[ "${1:-}" = "--quick" ] && exit 0
scripts/sanitize.sh
scripts/fuzz.sh 60
