#!/usr/bin/env bash
# Runs the Windows window under Wine on a virtual X display (Xvfb), in a throw-away Wine
# prefix whose font substitutes map the dialog's face 宋体/SimSun to the Noto CJK face, so the
# Chinese texts render: the Win32 back end's tests, whole upgrades clicked through the real
# window against the simulated device (judged by the image the device saves), qz-flash.exe
# double-clicked (a console window of its own, which Wine makes only on a display), and a
# screenshot of the window for a person to look at.
#
#   scripts/wine-ui-tests.sh [WINDOWS_BUILD [LINUX_BUILD [SCREENSHOT]]]
#       (default build-win, build and WINDOWS_BUILD/win32-window.png)
#
# scripts/build-windows.sh makes the first; the second needs qz-devsim.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_windows_packages
win=${1:-build-win}
host=${2:-build}
shot=${3:-$win/win32-window.png}
devsim=$host/qz-devsim
COM=7

for need in "$devsim" "$win/qz-firmware-upgrade.exe" "$win/tests/windows/ui/win32_ui_test.exe" \
    "$win/tests/windows/ui/win32_window_test.exe" "$win/tests/windows/ui/qz-window-upgrade.exe" \
    "$win/tests/windows/ui/qz-window-pulled-cable.exe" "$win/qz-flash.exe" \
    "$win/tests/flash_double_click.exe"; do
    if [ ! -x "$need" ]; then
        echo "wine-ui-tests: $need is missing; build it first (scripts/build-windows.sh," \
            "cmake --build $host --target qz-devsim)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml="

xvfb_pid=
device_pid=
stop_device() {
    if [ -n "$device_pid" ]; then
        kill "$device_pid" 2>/dev/null || true # on SIGTERM it saves its image and unlinks
        wait "$device_pid" 2>/dev/null || true
        device_pid=
    fi
}
cleanup() {
    stop_device
    wineserver -k 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# A display of our own: the first free number from 90 up.
display=90
while [ -e "/tmp/.X$display-lock" ]; do display=$((display + 1)); done
Xvfb ":$display" -screen 0 800x600x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
export DISPLAY=:$display

wine_limited() {
    timeout --kill-after=5 "$@"
}
windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

echo "Wine prefix: $(wine --version)"
wineboot -i >"$work/wineboot.log" 2>&1
substitutes='HKLM\Software\Microsoft\Windows NT\CurrentVersion\FontSubstitutes'
for face in 宋体 新宋体 SimSun NSimSun; do
    wine reg add "$substitutes" /v "$face" /t REG_SZ /d "Noto Sans CJK SC" /f >/dev/null
done
# No window manager runs on the virtual display: Wine would wait two seconds for one each time
# a window goes, so its windows are left unmanaged.
wine reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /t REG_SZ /d N /f >/dev/null
mkdir -p "$work/ports"
wine reg add 'HKLM\Software\Wine\Ports' /v "COM$COM" /t REG_SZ /d "$work/ports/com$COM" /f \
    >/dev/null
wineserver -k
wineserver -w
# One server for the run, its output kept apart: when a device's pty hangs up, the server may
# dump its objects, which must not land in the run's output.
wineserver -p >"$work/wineserver.log" 2>&1

failures=()

echo "== the Win32 back end's tests"
wine_limited 300 wine "$win/tests/windows/ui/win32_ui_test.exe" --gtest_brief=1 ||
    failures+=("win32_ui_test")
echo "== the window's port list and dropped files"
wine_limited 300 wine "$win/tests/windows/ui/win32_window_test.exe" --gtest_brief=1 ||
    failures+=("win32_window_test")

# ---- Whole upgrades through the window --------------------------------------------------------
start_device() {
    local name=$1
    shift
    "$devsim" --port-dir "$work/ports" --com "$COM" --quiet "$@" >"$work/$name.device" 2>&1 &
    device_pid=$!
    for _ in $(seq 100); do
        grep -q "linked as COM$COM" "$work/$name.device" && return 0
        kill -0 "$device_pid" 2>/dev/null || break
        sleep 0.05
    done
    echo "wine-ui-tests: the simulated device did not start:" >&2
    cat "$work/$name.device" >&2
    return 1
}

# name, image length, the window's rate row (0 is 115200), then the device's options.
UPGRADES=(
    "window_115200 7000 0"
    "window_lost_ack 12000 0 --drop-ack 2 --seed 5"
)
for row in "${UPGRADES[@]}"; do
    read -r name length baud_row options <<<"$row" || true
    echo "== upgrade through the window: $name"
    image=$work/$name.bin
    perl -e 'binmode STDOUT; print pack("C*", map { 1 + ($_ * 13 + 5) % 251 } 0 .. $ARGV[0] - 1)' \
        "$length" >"$image"
    # shellcheck disable=SC2086 # the device's options are words
    start_device "$name" --save-image "$work/$name.held" $options
    said=0
    wine_limited 120 wine "$win/tests/windows/ui/qz-window-upgrade.exe" --com "$COM" \
        --image "$(windows_path "$image")" --baud-row "$baud_row" --seconds 90 \
        >"$work/$name.tool" 2>&1 || said=$?
    stop_device
    sed 's/^/   /' "$work/$name.tool"
    block=$(sed -n 's/^block size \([0-9]*\).*/\1/p' "$work/$name.tool")
    if [ -z "$block" ] || [ ! -f "$work/$name.held" ]; then
        echo "   FAIL: no upgrade reached the device"
        failures+=("$name")
        continue
    fi
    # The device holds whole blocks: the file, then zeros to the end of its last block.
    cp "$image" "$work/$name.expected"
    truncate -s $(((length + block - 1) / block * block)) "$work/$name.expected"
    if ! cmp -s "$work/$name.held" "$work/$name.expected"; then
        echo "   FAIL: the device does not hold the image (window exit $said)"
        failures+=("$name")
    elif [ "$said" -ne 0 ]; then
        echo "   FAIL: the device holds the image but the window did not say so (exit $said)"
        failures+=("$name")
    else
        echo "   ok: the device holds the image"
    fi
done

# ---- A pulled cable ----------------------------------------------------------------------------
# The device ends mid-upgrade (its line hangs up, as a pulled USB adapter's does): the window
# must close the port at once and say so. A new device then comes back under the same COM
# number and must hear nothing, since nobody opened the port again.
echo "== a pulled cable"
image=$work/pulled.bin
perl -e 'binmode STDOUT; print pack("C*", map { 1 + ($_ * 11 + 3) % 251 } 0 .. 59999)' >"$image"
start_device pulled_first --baud 9600
rm -f "$work/device-back"
wine_limited 120 wine "$win/tests/windows/ui/qz-window-pulled-cable.exe" --com "$COM" \
    --image "$(windows_path "$image")" --until "$(windows_path "$work/device-back")" \
    >"$work/pulled.tool" 2>&1 &
tool_pid=$!
wait_for_line() { # wait_for_line TEXT: the tool said it (or ended)
    for _ in $(seq 600); do
        grep -qs "^$1" "$work/pulled.tool" && return 0
        kill -0 "$tool_pid" 2>/dev/null || return 1
        sleep 0.1
    done
    return 1
}
pulled_ok=1
if wait_for_line running; then
    stop_device
    if wait_for_line closed; then
        start_device pulled_back --baud 9600
        sleep 3 # past a block's time-out: a run still going would have sent again
        touch "$work/device-back"
    fi
fi
said=0
wait "$tool_pid" || said=$?
stop_device
sed 's/^/   /' "$work/pulled.tool"
if [ "$said" -ne 0 ]; then
    echo "   FAIL: the window did not close the lost port and say so (exit $said)"
    pulled_ok=0
elif ! grep -q " 0 good frames, 0 bad, 0 blocks stored" "$work/pulled_back.device"; then
    echo "   FAIL: the device back under COM$COM heard from the window:"
    sed 's/^/   /' "$work/pulled_back.device"
    pulled_ok=0
else
    echo "   ok: the port closed at once; the device back under COM$COM heard nothing"
fi
[ "$pulled_ok" -eq 1 ] || failures+=("pulled cable")

# ---- qz-flash.exe double-clicked --------------------------------------------------------------
# Started with no argument in a console of its own, as Explorer starts it: the window shows the
# commands and how to get help, and stays until a key is pressed in it.
echo "== qz-flash.exe double-clicked"
wine_limited 60 wine "$win/tests/flash_double_click.exe" "$(windows_path "$(realpath "$win/qz-flash.exe")")" \
    >"$work/double_click.out" 2>&1 || failures+=("qz-flash.exe double-clicked")
sed 's/^/   /' "$work/double_click.out"

# ---- What the window looks like ---------------------------------------------------------------
echo "== screenshot"
wine explorer /desktop=qz,640x480 "$win/qz-firmware-upgrade.exe" >"$work/window.log" 2>&1 &
window_pid=$!
sleep 8
import -window root "$shot" && echo "   the window as shown: $shot"
kill "$window_pid" 2>/dev/null || true
wineserver -k 2>/dev/null || true

if [ ${#failures[@]} -gt 0 ]; then
    echo "wine-ui-tests: ${#failures[@]} failed: ${failures[*]}" >&2
    exit 1
fi
echo "wine-ui-tests: all passed"
