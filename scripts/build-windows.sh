#!/usr/bin/env bash
# Cross-builds the Windows programs and tests into build-win/ with Debian's mingw-w64, linked
# statically (no DLL beside any .exe): the upgrade core, the port classes over the real
# Windows calls, the window, qz-flash.exe, and the tests that scripts/wine-tests.sh runs
# under Wine; then the Windows package: a zip with both programs, the skin folder and a
# short read-me, to unzip and run.
#
#   scripts/build-windows.sh [BUILD_DIR]     (default build-win)
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_windows_packages
# qz-flash's header-only libraries, taken from the build machine's packages.
qz_install_missing libcli11-dev nlohmann-json3-dev libtomlplusplus-dev

dir=${1:-build-win}
cmake -S . -B "$dir" -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64-x86_64.cmake" \
    -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$dir" -j2

# The package: unzip and run, nothing to install.
package=qz-firmware-upgrade-windows
stage="$dir/package/$package"
rm -rf "$dir/package" "$dir/$package.zip"
mkdir -p "$stage/Skins"
cp "$dir/qz-firmware-upgrade.exe" "$dir/qz-flash.exe" "$stage/"
cp Skins/KromoBlue.smf "$stage/Skins/"
cp packaging/windows/README.txt "$stage/README.txt"
(cd "$dir/package" && cmake -E tar cf "../$package.zip" --format=zip "$package")
python3 - "$dir/$package.zip" <<'PY'
import sys, zipfile
names = set(zipfile.ZipFile(sys.argv[1]).namelist())
want = {"qz-firmware-upgrade-windows/" + n for n in
        ("qz-firmware-upgrade.exe", "qz-flash.exe", "Skins/KromoBlue.smf", "README.txt")}
missing = want - names
if missing:
    sys.exit("build-windows: the package lacks " + ", ".join(sorted(missing)))
print("build-windows: " + sys.argv[1] + " holds " + ", ".join(sorted(n.split("/", 1)[1] for n in want)))
PY
