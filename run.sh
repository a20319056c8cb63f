#!/usr/bin/env bash
# Sets up what is missing, builds into build/ and upgrades a simulated device with the tool,
# no hardware needed. The device (build/qz-devsim) is linked as COM100 in the tool's port
# list, and a sample firmware image is written to build/sample-firmware.bin.
#
# With a display the tool opens from the project folder, where its Skins/ folder is found:
# choose COM100, click 打开串口, 读版本号, 选择文件 (the sample) and 开始升级. The device is
# stopped and its link removed when the tool ends.
#
# Without a display (no DISPLAY and no WAYLAND_DISPLAY) the same upgrade runs through the
# real window on Qt's offscreen platform (build/qz-demo), each status-line text is printed as
# it appears, and the exit status is 0 only when the device ends up holding the image.
set -euo pipefail
cd "$(dirname "$0")"
source scripts/setup.sh
qz_install_packages
# Only what runs here; ./test.sh builds the tests.
qz_build build --target qz-firmware-upgrade qz-devsim qz-demo qz-flash

DEMO_COM=100
SAMPLE=build/sample-firmware.bin
build/qz-demo --write-sample "$SAMPLE"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
    echo "No display: the upgrade runs through the tool's window offscreen."
    QT_QPA_PLATFORM=offscreen exec build/qz-demo --sample "$SAMPLE" --com "$DEMO_COM"
fi

# The device runs beside the tool and goes when the script ends, however it ends; on
# SIGTERM it removes its link itself.
devsim_out=$(mktemp)
build/qz-devsim --com "$DEMO_COM" --quiet >"$devsim_out" 2>&1 &
devsim=$!
stop_devsim() {
    kill "$devsim" 2>/dev/null || true
    wait "$devsim" 2>/dev/null || true
    rm -f "$devsim_out"
}
trap stop_devsim EXIT
trap 'exit 130' INT TERM

# The tool lists its ports once, when it starts: the link must be there first.
for _ in $(seq 100); do
    grep -q "linked as COM$DEMO_COM" "$devsim_out" && break
    kill -0 "$devsim" 2>/dev/null || break
    sleep 0.1
done
if ! grep -q "linked as COM$DEMO_COM" "$devsim_out"; then
    echo "The simulated device did not start:" >&2
    cat "$devsim_out" >&2
    exit 1
fi

echo "Simulated device: COM$DEMO_COM in the port list. Sample firmware: $SAMPLE"
echo "Open COM$DEMO_COM (打开串口), read its version (读版本号), choose the sample (选择文件), 开始升级."
build/qz-firmware-upgrade
