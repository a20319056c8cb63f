#!/usr/bin/env bash
# Cross-builds the Windows programs and tests into build-win/ with Debian's mingw-w64, linked
# statically (no DLL beside any .exe): the upgrade core, the port classes over the real
# Windows calls, the window, qz-flash.exe, and the tests that scripts/wine-tests.sh runs
# under Wine; then the Windows package: a zip with both programs, the skin folder, a short
# read-me and the station's example config (both texts with Windows' CR LF line ends, as
# Notepad shows them), to unzip and run.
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
for text in README.txt station.toml; do
    sed 's/\r*$/\r/' "packaging/windows/$text" >"$stage/$text"
done
(cd "$dir/package" && cmake -E tar cf "../$package.zip" --format=zip "$package")
python3 - "$dir/$package.zip" <<'PY'
import sys, zipfile
package = zipfile.ZipFile(sys.argv[1])
names = set(package.namelist())
texts = ("README.txt", "station.toml")
want = {"qz-firmware-upgrade-windows/" + n for n in
        ("qz-firmware-upgrade.exe", "qz-flash.exe", "Skins/KromoBlue.smf") + texts}
missing = want - names
if missing:
    sys.exit("build-windows: the package lacks " + ", ".join(sorted(missing)))
for text in texts:
    lines = package.read("qz-firmware-upgrade-windows/" + text).split(b"\n")
    if lines[-1] or any(not line.endswith(b"\r") for line in lines[:-1]):
        sys.exit("build-windows: the package's " + text + " has a line not ended by CR LF")
print("build-windows: " + sys.argv[1] + " holds " + ", ".join(sorted(n.split("/", 1)[1] for n in want)) +
      "; " + " and ".join(texts) + " with CR LF line ends")
PY
