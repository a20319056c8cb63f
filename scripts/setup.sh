# Shared by run.sh and test.sh: installs the Debian packages the build needs and builds.

# dpkg-dev, desktop-file-utils and strace make and check the Debian package, help2man writes
# qz-flash's manual page, lintian judges the package, systemd (systemd-analyze) and man-db
# read the station's unit, and bash-completion runs the completion's test; libpq-dev is the
# factory database's client, and postgresql the real servers its tests run against;
# binutils (objcopy) and srecord (srec_cat) write and judge the Intel HEX and S-record files
# of the tests. libmicrohttpd-dev serves the station's page; chromium and chromium-driver
# load it in the tests, libcurl4-openssl-dev is the tests' own client of it, prometheus brings
# promtool to judge its metrics, and curl fetches it from Wine. libfaketime steps a test's wall
# clock under a running qz-flash. locales holds the German locale's sources: the version texts
# are tested in a locale with a decimal comma. libtomlplusplus-dev reads the station's config
# file (its headers alone, for both builds).
QZ_PACKAGES=(cmake g++ make qt6-base-dev libgtest-dev fonts-noto-cjk locales
    dpkg-dev desktop-file-utils strace libcli11-dev nlohmann-json3-dev nettle-dev pkg-config
    libpq-dev postgresql binutils srecord
    libmicrohttpd-dev libcurl4-openssl-dev chromium chromium-driver prometheus curl libfaketime
    help2man lintian systemd man-db bash-completion
    libtomlplusplus-dev)

# The Windows build and its tests under Wine (scripts/build-windows.sh, scripts/wine-tests.sh):
# the cross compiler with POSIX threads, GoogleTest's sources, and Wine's 64-bit loader with
# its command-line tools (wine, wineboot, wineserver); 64-bit console programs need no wine32.
QZ_WINDOWS_PACKAGES=(g++-mingw-w64-x86-64-posix googletest wine64 wine xvfb imagemagick fonts-noto-cjk)

# Installs what is missing of QZ_PACKAGES and of the packages named as arguments, as root or
# through sudo; otherwise prints the apt line and stops.
qz_install_packages() {
    qz_install_missing "${QZ_PACKAGES[@]}" "$@"
    qz_install_comma_locale
}

# Generates de_DE.UTF-8 (a locale with a decimal comma) when the system lacks it, as root or
# through sudo; otherwise leaves it to the test, which then builds one of its own each run.
qz_install_comma_locale() {
    locale -a 2>/dev/null | grep -qix 'de_DE.utf-\?8' && return 0
    local as=()
    if [ "$(id -u)" -ne 0 ]; then
        command -v sudo >/dev/null && sudo -n true 2>/dev/null || return 0
        as=(sudo)
    fi
    if ! grep -qx 'de_DE.UTF-8 UTF-8' /etc/locale.gen; then
        echo 'de_DE.UTF-8 UTF-8' | "${as[@]}" tee -a /etc/locale.gen >/dev/null
    fi
    "${as[@]}" locale-gen >/dev/null
}

# Installs what is missing of QZ_WINDOWS_PACKAGES, the same way.
qz_install_windows_packages() {
    qz_install_missing "${QZ_WINDOWS_PACKAGES[@]}"
}

qz_install_missing() {
    local missing=() p
    for p in "$@"; do
        dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    local apt=(apt-get install -y --no-install-recommends "${missing[@]}")
    if [ "$(id -u)" -eq 0 ]; then
        apt-get update -qq && DEBIAN_FRONTEND=noninteractive "${apt[@]}"
    elif command -v sudo >/dev/null && sudo -n true 2>/dev/null; then
        sudo apt-get update -qq && sudo DEBIAN_FRONTEND=noninteractive "${apt[@]}"
    else
        echo "Some packages are missing. Install them with:" >&2
        echo "  sudo apt-get update && sudo ${apt[*]}" >&2
        exit 1
    fi
}

# qz_build DIR [cmake options...] [--target TARGET...]: configures (once) and builds with
# both cores: everything, or only the targets named after --target (and what they need).
qz_build() {
    local dir=$1; shift
    local options=() targets=()
    while [ $# -gt 0 ] && [ "$1" != --target ]; do
        options+=("$1"); shift
    done
    if [ $# -gt 0 ]; then
        shift
        targets=(--target "$@")
    fi
    cmake -S . -B "$dir" "${options[@]}" >/dev/null
    cmake --build "$dir" -j2 "${targets[@]}"
}
