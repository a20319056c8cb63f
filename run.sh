#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and starts the tool from the project folder,
# where its Skins/ folder is found.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
qz_install_packages
qz_build build
exec build/qz-firmware-upgrade
