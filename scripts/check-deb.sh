#!/usr/bin/env bash
# Checks a package made by scripts/build-deb.sh, as a user's machine would meet it, and an
# install from its build folder with another prefix:
#
#   scripts/check-deb.sh BUILD_DIR/qz-firmware-upgrade_<version>_<arch>.deb
#
# The package: its control fields and dependencies, that it holds the program, the skin, the
# menu entry and the icon, that the menu entry is valid and starts
# /usr/bin/qz-firmware-upgrade, and that the program, unpacked into a temporary folder and
# started from another folder, opens the skin in its own data folder. The install: cmake
# --install BUILD_DIR --prefix <temporary folder> gives a menu entry that starts the program
# there, and that program too finds its skin from another folder. Which skin a program
# loaded is seen through strace on Qt's offscreen platform, since the program shows nothing
# of it. Exits 1 on the first fault.
set -euo pipefail
deb=${1:?usage: scripts/check-deb.sh PACKAGE.deb}
deb=$(realpath "$deb")
build_dir=$(dirname "$deb")

fail() {
    echo "check-deb: $*" >&2
    exit 1
}

work=$(mktemp -d /tmp/qz-check-deb-XXXXXX)
trap 'rm -rf "$work"' EXIT
elsewhere=$work/elsewhere
mkdir "$elsewhere"

# finds_its_skin PROGRAM SKIN: PROGRAM, started in an empty folder, opens SKIN. It runs until
# the time-out ends it (exit 124): ending sooner means it failed to start.
finds_its_skin() {
    local program=$1 skin=$2 status=0 log=$work/openat
    rm -f "$log".*
    # A log per thread (-ff), so that no call is split across lines by another thread's.
    (cd "$elsewhere" && QT_QPA_PLATFORM=offscreen XDG_CONFIG_HOME=$work/config \
        strace -ff -qq -e trace=openat -o "$log" \
        timeout 5 "$program" >"$work/program.log" 2>&1) || status=$?
    [ "$status" -eq 124 ] || {
        cat "$work/program.log" >&2
        fail "$program ended with status $status before its time was up"
    }
    # No grep -q at the end of the pipe: its early exit would fail the pipe (pipefail).
    grep -hE '\) = [0-9]+$' "$log".* | grep -F "\"$skin\", O_RDONLY" >/dev/null ||
        fail "$program, started from another folder, did not open $skin"
}

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qz-firmware-upgrade ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "architecture is '$(field Architecture)'"
[ -n "$(field Version)" ] || fail "no version"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends | tr ',' '\n' | awk '{print $1}')
for library in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6; do
    grep -qxF "$library" <<<"$depends" || fail "does not depend on $library"
done

# The files, where a Debian system looks for them.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
    ./usr/bin/qz-firmware-upgrade
    ./usr/share/qz-firmware-upgrade/Skins/KromoBlue.smf
    ./usr/share/applications/qz-firmware-upgrade.desktop
    ./usr/share/icons/hicolor/48x48/apps/qz-firmware-upgrade.png
)
# The command-line program goes in the package whenever the build has it.
if grep -qs '/qz-flash\.dir$' "$build_dir/CMakeFiles/TargetDirectories.txt"; then
    expected+=(./usr/bin/qz-flash)
fi
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done

# The menu entry.
tree=$work/tree
dpkg-deb -x "$deb" "$tree"
entry=$tree/usr/share/applications/qz-firmware-upgrade.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the menu entry"
grep -qx 'Exec=/usr/bin/qz-firmware-upgrade' "$entry" ||
    fail "the menu entry does not start /usr/bin/qz-firmware-upgrade: $(grep ^Exec= "$entry")"
grep -qx 'Icon=qz-firmware-upgrade' "$entry" || fail "the menu entry names another icon"

finds_its_skin "$tree/usr/bin/qz-firmware-upgrade" \
    "$tree/usr/share/qz-firmware-upgrade/Skins/KromoBlue.smf"

# An install from the build folder under another prefix.
prefix=$work/prefix
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
entry=$prefix/share/applications/qz-firmware-upgrade.desktop
desktop-file-validate "$entry" || fail "desktop-file-validate rejects the installed menu entry"
grep -qxF "Exec=$prefix/bin/qz-firmware-upgrade" "$entry" ||
    fail "the installed menu entry does not start $prefix/bin: $(grep ^Exec= "$entry")"
finds_its_skin "$prefix/bin/qz-firmware-upgrade" \
    "$prefix/share/qz-firmware-upgrade/Skins/KromoBlue.smf"

echo "check-deb: $(basename "$deb") ($(stat -c %s "$deb") bytes, installs" \
    "$(field Installed-Size) KiB) depends on: $(field Depends)"
