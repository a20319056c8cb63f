#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and runs every test on Qt's offscreen platform.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
qz_install_packages
qz_build build
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure -j2
