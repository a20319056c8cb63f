#!/usr/bin/env bash
# Checks a package made by scripts/build-deb.sh, as a user's machine would meet it, and an
# install from its build folder with another prefix:
#
#   scripts/check-deb.sh BUILD_DIR/qz-firmware-upgrade_<version>_<arch>.deb
#
# The package: lintian finds no error and no warning in it; its control fields and
# dependencies; that it holds the program, the skin, the menu entry, the icon, the manual
# pages, its copyright and changelog (of its own version), and with qz-flash the station's
# unit, its config (a conffile), bash completion and a manual with a section per command;
# that nothing enables the unit, and that the example config as installed stops the station
# with the exit status the unit does not restart for, naming what to write in it; that the
# menu entry is valid and starts /usr/bin/qz-firmware-upgrade, and that the program,
# unpacked into a temporary folder and started from another folder, opens the skin in its
# own data folder. The install: cmake
# --install BUILD_DIR --prefix <temporary folder> gives a menu entry that starts the program
# there, and that program too finds its skin from another folder; its station unit names
# qz-flash and the config there, systemd-analyze verify takes it without a word, and it is
# the package's unit but for those paths. Which skin a program loaded is seen through strace
# on Qt's offscreen platform, since the program shows nothing of it. Exits 1 on the first
# fault.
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

# Debian's own judge: no error, no warning.
judged=0
lintian --fail-on error,warning "$deb" >"$work/lintian" 2>&1 || judged=$?
grep -v 'running with root privileges' "$work/lintian" >&2 || true
[ "$judged" -eq 0 ] || fail "lintian finds errors or warnings in the package (above)"

# The control fields.
field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = qz-firmware-upgrade ] || fail "package name is '$(field Package)'"
[ "$(field Architecture)" = "$(dpkg --print-architecture)" ] ||
    fail "architecture is '$(field Architecture)'"
[ -n "$(field Version)" ] || fail "no version"
[ -n "$(field Maintainer)" ] || fail "no maintainer"
depends=$(field Depends | tr ',' '\n' | awk '{print $1}')
for library in libqt6core6 libqt6gui6 libqt6widgets6 libstdc++6 libc6 libpq5 libmicrohttpd12; do
    grep -qxF "$library" <<<"$depends" || fail "does not depend on $library"
done

# The files, where a Debian system looks for them.
contents=$(dpkg-deb -c "$deb" | awk '{print $NF}')
expected=(
    ./usr/bin/qz-firmware-upgrade
    ./usr/share/qz-firmware-upgrade/Skins/KromoBlue.smf
    ./usr/share/applications/qz-firmware-upgrade.desktop
    ./usr/share/icons/hicolor/48x48/apps/qz-firmware-upgrade.png
    ./usr/share/man/man1/qz-firmware-upgrade.1.gz
    ./usr/share/doc/qz-firmware-upgrade/copyright
    ./usr/share/doc/qz-firmware-upgrade/changelog.gz
)
# The command-line program goes in the package whenever the build has it, and the station's
# service with it.
with_flash=
if grep -qs '/qz-flash\.dir$' "$build_dir/CMakeFiles/TargetDirectories.txt"; then
    with_flash=1
    expected+=(./usr/bin/qz-flash ./usr/share/man/man1/qz-flash.1.gz
        ./usr/share/bash-completion/completions/qz-flash
        ./lib/systemd/system/qz-flash-station.service
        ./etc/qz-firmware-upgrade/station.toml)
fi
for file in "${expected[@]}"; do
    grep -qxF "$file" <<<"$contents" || fail "the package has no $file"
done

tree=$work/tree
dpkg-deb -x "$deb" "$tree"
control=$work/control
dpkg-deb -e "$deb" "$control"

# The changelog's latest entry is this version.
zcat "$tree/usr/share/doc/qz-firmware-upgrade/changelog.gz" >"$work/changelog"
logged=$(dpkg-parsechangelog -l "$work/changelog" -S Version)
[ "$logged" = "$(field Version)" ] ||
    fail "the changelog's latest entry is $logged, the package $(field Version)"

# The station: its config is a conffile, and nothing enables the unit (no maintainer script,
# no link in a .wants folder); qz-flash's manual has a section for each of its commands.
if [ -n "$with_flash" ]; then
    grep -qxF /etc/qz-firmware-upgrade/station.toml "$control/conffiles" ||
        fail "the station's config is not a conffile"
    for script in preinst postinst prerm postrm; do
        [ ! -e "$control/$script" ] || fail "the package has a $script script"
    done
    ! grep -q '\.wants/' <<<"$contents" || fail "the package enables a unit"
    manual=$(zcat "$tree/usr/share/man/man1/qz-flash.1.gz")
    for command in $("$tree/usr/bin/qz-flash" --help |
        sed -n '/^Subcommands:$/,/^$/s/^  \([a-z][a-z-]*\) .*/\1/p'); do
        grep -qixF ".SH \"QZ-FLASH $command\"" <<<"$manual" ||
            fail "qz-flash's manual has no section for $command"
    done
    grep -qxF '.SH "EXIT STATUS"' <<<"$manual" || fail "qz-flash's manual has no exit statuses"

    # The example config as installed, every setting commented, is a station that cannot
    # work: the service's qz-flash ends at once with the status its unit does not restart for,
    # naming the file and the keys to write there.
    config=$tree/etc/qz-firmware-upgrade/station.toml
    prevent=$(sed -n 's/^RestartPreventExitStatus=//p' "$tree/lib/systemd/system/qz-flash-station.service")
    [ -n "$prevent" ] || fail "the station's unit restarts whatever the station's exit status"
    status=0
    timeout 10 "$tree/usr/bin/qz-flash" station --config "$config" --log "$work/attempts.jsonl" \
        >"$work/example.out" 2>&1 || status=$?
    [ "$status" -eq "$prevent" ] ||
        fail "the example config ends the station with $status, the unit restarts but for $prevent: $(cat "$work/example.out")"
    grep -qF "配置文件 $config 缺少 port、model 或 block、file" "$work/example.out" ||
        fail "the example config's station does not say what to write there: $(cat "$work/example.out")"
fi

# The menu entry.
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

# The station's unit under that prefix: it starts the qz-flash there with the config there,
# systemd reads it without a word (its manual found there too), and apart from those paths
# it is the package's.
if [ -n "$with_flash" ]; then
    unit=$prefix/lib/systemd/system/qz-flash-station.service
    [ -f "$prefix/etc/qz-firmware-upgrade/station.toml" ] || fail "no station config under $prefix/etc"
    grep -qF "ExecStart=$prefix/bin/qz-flash station --config $prefix/etc/qz-firmware-upgrade/station.toml " \
        "$unit" || fail "the installed unit starts something else: $(grep ^ExecStart= "$unit")"
    said=$(MANPATH=$prefix/share/man systemd-analyze verify "$unit" 2>&1) ||
        fail "systemd-analyze verify rejects the unit: $said"
    [ -z "$said" ] || fail "systemd-analyze verify has something to say about the unit: $said"
    sed -e "s|$prefix/bin/|/usr/bin/|" -e "s|$prefix/etc/|/etc/|g" "$unit" |
        cmp -s - "$tree/lib/systemd/system/qz-flash-station.service" ||
        fail "the package's unit differs from the installed one by more than its paths"
fi

echo "check-deb: $(basename "$deb") ($(stat -c %s "$deb") bytes, installs" \
    "$(field Installed-Size) KiB) depends on: $(field Depends)"
