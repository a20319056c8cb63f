#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a throw-away Wine prefix and with no display:
# the window-free core's own tests, then the port classes over the real Windows calls against
# the simulated device (the Linux build's qz-devsim on a pseudo-terminal), reached as a COM
# port that Wine's registry maps to the device. Each whole upgrade has a fresh device and is
# judged by the image the device saves when it ends, never by what the tool says alone.
#
#   scripts/wine-tests.sh [WINDOWS_BUILD [LINUX_BUILD]]    (default build-win and build)
#
# scripts/build-windows.sh makes the first; the second needs qz-devsim.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_windows_packages
win=${1:-build-win}
host=${2:-build}
devsim=$host/qz-devsim

# The device's COM number, and one that nothing is mapped to.
COM=7
ABSENT_COM=199

for need in "$devsim" "$win/tests/com_port_test.exe" "$win/tests/qz-com-upgrade.exe" \
    "$win/tests/flash_windows_test.exe" "$win/qz-flash.exe"; do
    if [ ! -x "$need" ]; then
        echo "wine-tests: $need is missing; build it first (scripts/build-windows.sh," \
            "cmake --build $host --target qz-devsim)" >&2
        exit 1
    fi
done
work=$(mktemp -d)
export WINEPREFIX=$work/prefix
export WINEDEBUG=-all
# No Mono or Gecko: console programs need neither, and nothing may ask to install them.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY

device_pid=
keep_outputs=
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
    if [ -n "$keep_outputs" ]; then
        rm -rf "$WINEPREFIX"
        echo "wine-tests: the devices' and the tool's outputs are kept in $work" >&2
    else
        rm -rf "$work"
    fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# start_device NAME [qz-devsim options...]: a fresh device linked as COM$COM in $work/ports.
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
    echo "wine-tests: the simulated device did not start:" >&2
    cat "$work/$name.device" >&2
    return 1
}

# A Windows path for a file of ours: Wine's drive Z: is the root.
windows_path() {
    printf 'Z:%s' "${1//\//\\}"
}

# Every Windows program runs under a time limit: a hang fails the run instead of stopping it.
wine_limited() {
    timeout --kill-after=5 "$@"
}

failures=()
run_test_program() {
    local program=$1
    echo "== $program"
    if wine_limited 300 wine "$program" --gtest_brief=1; then
        return 0
    fi
    failures+=("$program")
}

echo "Wine prefix: $(wine --version)"
if ! wineboot -i >"$work/wineboot.log" 2>&1; then
    echo "wine-tests: the Wine prefix could not be made:" >&2
    cat "$work/wineboot.log" >&2
    exit 1
fi
# COM$COM is the device's own link, which every fresh device makes again to its new pty: one
# mapping serves each device of the run. Wine reads the mapping when its server starts.
mkdir -p "$work/ports"
wine reg add 'HKLM\Software\Wine\Ports' /v "COM$COM" /t REG_SZ /d "$work/ports/com$COM" /f \
    >/dev/null
wineserver -k
wineserver -w
# One server for the whole run, its output kept apart: Wine's server opens the device's pty and
# may take it as its terminal, and when a device ends it then reports a hang-up by dumping its
# objects, which must not land in a test's output.
wineserver -p >"$work/wineserver.log" 2>&1

# ---- The window-free core --------------------------------------------------------------------
run_test_program "$win/tests/protocol/protocol_core_test.exe"
run_test_program "$win/tests/core/core_session_test.exe"
run_test_program "$win/tests/core/core_image_files_test.exe"
run_test_program "$win/tests/driver/driver_tables_test.exe"
run_test_program "$win/tests/flash_windows_test.exe"

mapped=$(readlink "$WINEPREFIX/dosdevices/com$COM" || true)
if [ "$mapped" != "$work/ports/com$COM" ]; then
    echo "wine-tests: Wine did not map COM$COM (dosdevices/com$COM -> '$mapped')" >&2
    exit 1
fi

# ---- The port classes on the device ---------------------------------------------------------
# No announcements: every byte that arrives answers a query of the test's.
start_device port --no-announce
QZ_TEST_COM=$COM QZ_TEST_ABSENT_COM=$ABSENT_COM run_test_program "$win/tests/com_port_test.exe"
stop_device

# ---- Whole upgrades, each judged by the device's memory --------------------------------------
# name, what wakes the reads (each tick, or the receive thread), rate, block size, image
# length, then the device's options.
UPGRADES=(
    "tick_115200_1024     tick   115200 1024  5000"
    "notify_115200_2048   notify 115200 2048  9000"
    "tick_9600_paced      tick   9600   1024  1536  --baud 9600"
    "notify_lost_ack_noise notify 115200 1024 20000 --drop-ack 2 --noise-rate 0.2 --split-rate 0.3 --seed 3"
)

# An image whose bytes tell their offset apart, none of them the zero fill.
write_image() {
    perl -e 'binmode STDOUT; print pack("C*", map { 1 + ($_ * 7 + $ARGV[1]) % 251 } 0 .. $ARGV[0] - 1)' \
        "$1" "$2" >"$3"
}

upgrade() {
    local name=$1 wake=$2 baud=$3 block=$4 length=$5
    shift 5
    echo "== upgrade $name"
    local image=$work/$name.bin expected=$work/$name.expected held=$work/$name.held
    write_image "$length" "${#name}" "$image"
    # The device holds whole blocks: the file, then zeros to the end of its last block.
    cp "$image" "$expected"
    truncate -s $(((length + block - 1) / block * block)) "$expected"

    start_device "$name" --save-image "$held" "$@"
    local said=0
    wine_limited 90 wine "$win/tests/qz-com-upgrade.exe" --com "$COM" --image "$(windows_path "$image")" \
        --baud "$baud" --block-size "$block" --wake "$wake" --seconds 60 \
        >"$work/$name.tool" 2>&1 || said=$?
    stop_device
    tail -n 1 "$work/$name.tool"

    if [ ! -f "$held" ]; then
        echo "   FAIL: the device saved no image"
        failures+=("upgrade $name")
    elif ! cmp -s "$held" "$expected"; then
        if [ "$said" -eq 0 ]; then
            echo "   FAIL: a false success: the tool said upgraded, the device does not hold the image"
        else
            echo "   FAIL: the device does not hold the image (tool exit $said)"
        fi
        failures+=("upgrade $name")
    elif [ "$said" -ne 0 ]; then
        echo "   FAIL: the device holds the image but the tool did not say so (exit $said)"
        cat "$work/$name.tool"
        failures+=("upgrade $name")
    else
        echo "   ok: the device holds the image ($(stat -c %s "$held") bytes)"
    fi
}

for row in "${UPGRADES[@]}"; do
    # shellcheck disable=SC2086 # the row's fields split on purpose
    upgrade $row
done

# ---- qz-flash.exe, as a user runs it -------------------------------------------------------
flash=$win/qz-flash.exe
flash_started=$SECONDS
lacks() {
    ! grep -q -e "$1" "$2"
}
# flash_check NAME CONDITION...: a failure unless the condition holds.
flash_check() {
    local name=$1
    shift
    if ! "$@"; then
        echo "   FAIL: qz-flash.exe $name"
        failures+=("qz-flash $name")
    fi
}

echo "== qz-flash.exe list"
start_device flash_list
said=0
wine_limited 60 wine "$flash" list >"$work/flash_list.out" 2>&1 || said=$?
stop_device
flash_check "list exits 0 (exit $said)" test "$said" -eq 0
flash_check "list shows COM$COM" grep -q "^COM$COM " "$work/flash_list.out"
cat "$work/flash_list.out"

# A file name in Chinese reaches the program whole (its command line is read in UTF-16), and
# the Chinese texts reach a file as UTF-8, with bare newlines.
echo "== qz-flash.exe upgrade"
image=$work/固件.bin
write_image 5000 9 "$image"
cp "$image" "$work/flash_upgrade.expected"
truncate -s 5120 "$work/flash_upgrade.expected" # QZ-Kite: blocks of 1024 bytes
start_device flash_upgrade --save-image "$work/flash_upgrade.held"
said=0
wine_limited 90 wine "$flash" upgrade -p "COM$COM" --model QZ-Kite "$(windows_path "$image")" \
    >"$work/flash_upgrade.out" 2>&1 || said=$?
stop_device
tail -n 1 "$work/flash_upgrade.out"
flash_check "upgrade exits 0 (exit $said)" test "$said" -eq 0
flash_check "upgrade: the device holds the image" cmp -s "$work/flash_upgrade.held" \
    "$work/flash_upgrade.expected"
flash_check "upgrade says so in UTF-8" grep -q "固件程序升级成功" "$work/flash_upgrade.out"
flash_check "upgrade writes no carriage return to a file" lacks $'\r' "$work/flash_upgrade.out"

# On a terminal (a pseudo-terminal of script's, which Wine makes the program's console): the
# progress line drawn in place, and the Chinese texts through the console's UTF-16 to UTF-8.
echo "== qz-flash.exe upgrade on a console"
start_device flash_console --save-image "$work/flash_console.held"
said=0
wine_limited 90 script -qec "stty cols 100; wine '$flash' upgrade -p COM$COM --model QZ-Kite \
    '$(windows_path "$image")'" "$work/flash_console.out" >/dev/null 2>&1 || said=$?
stop_device
flash_check "upgrade on a console exits 0 (exit $said)" test "$said" -eq 0
flash_check "upgrade on a console: the device holds the image" cmp -s \
    "$work/flash_console.held" "$work/flash_upgrade.expected"
flash_check "upgrade on a console shows the Chinese texts" grep -q "固件程序升级成功" \
    "$work/flash_console.out"
flash_check "upgrade on a console draws with cursor codes" grep -q $'\e\\[' "$work/flash_console.out"

# A device that acknowledges nothing of the first block: no answer, exit 4; every line of
# --json parses, and its result says the same.
# No libpq in the Windows build: the factory database is refused, saying what to do instead,
# and the password given is not shown.
echo "== qz-flash.exe forward --factory-db"
said=0
wine_limited 60 wine "$flash" forward --factory-db postgresql://qz:Pw-4711@mes-db/factory \
    >"$work/flash_factory.out" 2>&1 || said=$?
flash_check "--factory-db is refused with exit 2 (exit $said)" test "$said" -eq 2
flash_check "--factory-db: the refusal says forward from Linux" \
    grep -q "在 Linux 电脑上运行 qz-flash forward" "$work/flash_factory.out"
flash_check "--factory-db: the password is not shown" lacks "Pw-4711" "$work/flash_factory.out"

# The help offers only what this build can do: ports and slots by COM name or USB ids, never
# a device path, and no factory database (no --factory-db, forward not listed); forward asked
# anyway says what to do instead.
echo "== qz-flash.exe --help"
for command in "" list version upgrade verify log station; do
    said=0
    # shellcheck disable=SC2086 # no command at all for the program's own help
    wine_limited 30 wine "$flash" $command --help >"$work/flash_help.out" 2>&1 || said=$?
    flash_check "${command:-qz-flash} --help exits 0 (exit $said)" test "$said" -eq 0
    flash_check "${command:-qz-flash} --help offers no --factory-db" \
        lacks "--factory-db" "$work/flash_help.out"
    flash_check "${command:-qz-flash} --help offers no device path" lacks "/dev/" "$work/flash_help.out"
    [ -n "$command" ] || flash_check "--help lists no forward" lacks "^  forward " "$work/flash_help.out"
    # Every stop on Windows is Ctrl-C's 130: no SIGHUP's 129, no SIGTERM's 143.
    flash_check "${command:-qz-flash} --help lists no exit status but this build's" \
        lacks "^  1[24][93]  " "$work/flash_help.out"
    flash_check "${command:-qz-flash} --help lists exit 130" grep -q "^  130  " "$work/flash_help.out"
done
# /? asks for the help, as with every Windows command.
said=0
wine_limited 30 wine "$flash" "/?" >"$work/flash_slash_help.out" 2>&1 || said=$?
flash_check "/? exits 0 (exit $said)" test "$said" -eq 0
flash_check "/? shows the help" cmp -s "$work/flash_slash_help.out" <(wine_limited 30 wine "$flash" --help 2>&1)
# qz-flash.exe alone from a command prompt: the commands and how to get help, exit 2, at once.
said=0
wine_limited 30 wine cmd /c "$(windows_path "$(realpath "$flash")")" </dev/null >"$work/flash_alone.out" 2>&1 || said=$?
flash_check "qz-flash alone exits 2 (exit $said)" test "$said" -eq 2
flash_check "qz-flash alone lists the commands" grep -q "^  station " "$work/flash_alone.out"
flash_check "qz-flash alone says how to get help" grep -qF "qz-flash COMMAND --help" "$work/flash_alone.out"
flash_check "qz-flash alone from a command prompt waits for no key" lacks "按任意键" "$work/flash_alone.out"
# Double-clicked, in a console of its own: scripts/wine-ui-tests.sh, which has a display for
# the console's window.
said=0
wine_limited 30 wine "$flash" forward >"$work/flash_forward.out" 2>&1 || said=$?
flash_check "forward without a URL exits 2 (exit $said)" test "$said" -eq 2
flash_check "forward without a URL says forward from Linux" \
    grep -q "在 Linux 电脑上运行 qz-flash forward" "$work/flash_forward.out"
wine_limited 30 wine "$flash" bogus >"$work/flash_bogus.out" 2>&1 || true
flash_check "an unknown command's message lists the commands but forward" \
    grep -q "(commands: list, version, upgrade, verify, log, station)" "$work/flash_bogus.out"

echo "== qz-flash.exe upgrade --json, a silent device"
start_device flash_silent $(printf -- '--drop-ack %d ' 1 2 3 4 5 6)
said=0
wine_limited 90 wine "$flash" upgrade -p "COM$COM" --model QZ-Kite --json "$(windows_path "$image")" \
    >"$work/flash_silent.json" 2>"$work/flash_silent.err" || said=$?
stop_device
tail -n 1 "$work/flash_silent.json"
flash_check "a silent device exits 4 (exit $said)" test "$said" -eq 4
flash_check "every --json line parses, one result of no-answer" python3 -c '
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
results = [r for r in records if r["event"] == "result"]
sys.exit(not (len(results) == 1 and results[0]["result"] == "no-answer" and results[0]["exit"] == 4))
' "$work/flash_silent.json"

# Ctrl-C mid-way (Wine hands SIGINT to the program as the console's CTRL_C_EVENT): exit 130,
# the port closed and the device not told to take the part it holds.
echo "== qz-flash.exe upgrade, interrupted"
write_image 60000 3 "$work/flash_long.bin"
start_device flash_interrupted --baud 9600 --save-image "$work/flash_interrupted.held"
said=0
wine_limited 90 wine "$flash" upgrade -p "COM$COM" --model QZ-Kite -b 9600 \
    "$(windows_path "$work/flash_long.bin")" >"$work/flash_interrupted.out" 2>&1 &
flash_pid=$! # timeout's; the program is its child
for _ in $(seq 100); do
    grep -q "开始升级" "$work/flash_interrupted.out" && break
    sleep 0.05
done
sleep 1 # a block or so on the line
kill -INT "$(pgrep -P "$flash_pid")"
wait "$flash_pid" || said=$?
stop_device
tail -n 1 "$work/flash_interrupted.out"
flash_check "an interrupted upgrade exits 130 (exit $said)" test "$said" -eq 130
flash_check "an interrupted upgrade never asks the device to close" \
    lacks "发送升级命令" "$work/flash_interrupted.out"
flash_check "an interrupted upgrade leaves the device without the image" \
    bash -c '! cmp -s "$1" "$2"' - "$work/flash_interrupted.held" "$work/flash_long.bin"

# The device's line hung up mid-way (the device ends and its pty goes): the port is lost at
# once, exit 5, not after a block's re-sends (12 s) as a silent device would be.
echo "== qz-flash.exe upgrade, the line hung up"
start_device flash_hung_up --baud 9600
said=0
wine_limited 90 wine "$flash" upgrade -p "COM$COM" --model QZ-Kite -b 9600 \
    "$(windows_path "$work/flash_long.bin")" >"$work/flash_hung_up.out" 2>&1 &
flash_pid=$!
for _ in $(seq 100); do
    grep -q "开始升级" "$work/flash_hung_up.out" && break
    sleep 0.05
done
sleep 1
stop_device
hung_up_at=$SECONDS
wait "$flash_pid" || said=$?
hung_up_seconds=$((SECONDS - hung_up_at))
tail -n 1 "$work/flash_hung_up.out"
flash_check "a hung-up line exits 5 (exit $said)" test "$said" -eq 5
flash_check "a hung-up line is named as the port lost" grep -q "串口已断开" "$work/flash_hung_up.out"
flash_check "a hung-up line ends within 3 s, not after the re-sends ($hung_up_seconds s)" \
    test "$hung_up_seconds" -le 3

# Input that is wrong whatever is plugged in: exit 2, before any port is opened.
# name|arguments, one word per ';'.
BAD_INPUT=(
    "a device path|upgrade;-p;/dev/ttyS0;--model;QZ-Kite;IMAGE"
    "COM0|upgrade;-p;COM0;--model;QZ-Kite;IMAGE"
    "COM1025|upgrade;-p;COM1025;--model;QZ-Kite;IMAGE"
    "the same port twice|upgrade;-p;COM$COM;-p;\\\\.\\com$COM;--model;QZ-Kite;IMAGE"
    "an unknown model|upgrade;-p;COM$COM;--model;QZ-Nope;IMAGE"
    "a missing file|upgrade;-p;COM$COM;--model;QZ-Kite;Z:\\no\\such.bin"
    "a bad usb pattern|version;-p;usb:zz:1"
    "an unknown command|bogus;-p;COM$COM;IMAGE"
    "an empty rate|upgrade;-p;COM$COM;--model;QZ-Kite;-b;;IMAGE"
    "an empty log --since|log;--log;JOURNAL;--since;;--json"
    "an empty log --slot|log;--log;JOURNAL;--slot;;--json"
    "an empty log --result|log;--log;JOURNAL;--result;;--json"
)
: >"$work/empty.jsonl" # a journal there is, so that only the empty value can be refused
for row in "${BAD_INPUT[@]}"; do
    name=${row%%|*}
    IFS=';' read -r -a words <<<"${row#*|}"
    words=("${words[@]/#IMAGE/$(windows_path "$image")}")
    words=("${words[@]/#JOURNAL/$(windows_path "$work/empty.jsonl")}")
    said=0
    wine_limited 30 wine "$flash" "${words[@]}" >"$work/flash_bad.out" 2>&1 || said=$?
    echo "== qz-flash.exe refuses $name: $(head -n 1 "$work/flash_bad.out")"
    flash_check "refuses $name with exit 2 (exit $said)" test "$said" -eq 2
done
# A journal on a drive that is not there: refused before any port is opened, with the system's
# own reason for it.
said=0
wine_limited 30 wine "$flash" upgrade -p "COM$COM" --model QZ-Kite --log 'Q:\x\j.jsonl' \
    "$(windows_path "$image")" >"$work/flash_no_drive.out" 2>&1 || said=$?
echo "== qz-flash.exe refuses a journal on a missing drive: $(head -n 1 "$work/flash_no_drive.out")"
flash_check "a journal on a missing drive exits 2 (exit $said)" test "$said" -eq 2
flash_check "a journal on a missing drive names it" grep -qF 'Q:\x\j.jsonl' "$work/flash_no_drive.out"
flash_check "a journal on a missing drive: the system's reason, not the C library's" \
    lacks "File name too long" "$work/flash_no_drive.out"

# Before any attempt there is no journal: none yet, exit 0.
said=0
wine_limited 30 wine "$flash" log >"$work/flash_no_log.out" 2>&1 || said=$?
echo "== qz-flash.exe log before any attempt: $(head -n 1 "$work/flash_no_log.out")"
flash_check "log before any attempt exits 0 (exit $said)" test "$said" -eq 0
flash_check "log before any attempt says there are none yet" grep -q "还没有任何尝试的记录" \
    "$work/flash_no_log.out"
flash_check "log before any attempt names --log" grep -qF "qz-flash log --log FILE" \
    "$work/flash_no_log.out"
# Only a file may be missing: a journal named on a drive or in a folder that is not there is
# an error with the system's reason, a missing file in a folder that is there none yet.
for row in "a missing drive|Q:\x\j.jsonl|2" \
    "a missing folder|$(windows_path "$work/no-such-folder/j.jsonl")|2" \
    "a missing file|$(windows_path "$work/no-such-journal.jsonl")|0"; do
    IFS='|' read -r name journal status <<<"$row"
    said=0
    wine_limited 30 wine "$flash" log --log "$journal" >"$work/flash_log_missing.out" 2>&1 || said=$?
    echo "== qz-flash.exe log on $name: $(head -n 1 "$work/flash_log_missing.out")"
    flash_check "log on $name exits $status (exit $said)" test "$said" -eq "$status"
    if [ "$status" -eq 0 ]; then
        flash_check "log on $name says none yet" grep -q "还没有任何尝试的记录" "$work/flash_log_missing.out"
    else
        flash_check "log on $name names it and does not say none yet" \
            bash -c 'grep -qF "无法读取记录文件：$1" "$2" && ! grep -q "还没有" "$2"' - \
            "$journal" "$work/flash_log_missing.out"
    fi
done

# The zip's example config, as it comes (every setting commented, CR LF line ends): the
# station starts nothing and names the file and the keys to write there. With its settings
# uncommented every key is one the station takes: only its image, not here, is refused.
example=$win/package/qz-firmware-upgrade-windows/station.toml
said=0
wine_limited 30 wine "$flash" station --config "$(windows_path "$(realpath "$example")")" \
    >"$work/flash_example.out" 2>&1 || said=$?
echo "== qz-flash.exe station with the zip's example config: $(head -n 1 "$work/flash_example.out")"
flash_check "the example config as it comes exits 2 (exit $said)" test "$said" -eq 2
flash_check "the example config as it comes names the keys to write" \
    grep -qF "缺少 port、model 或 block、file" "$work/flash_example.out"
sed 's/^#\([a-z]\)/\1/' "$example" >"$work/example_uncommented.toml"
said=0
wine_limited 30 wine "$flash" station --config "$(windows_path "$work/example_uncommented.toml")" \
    >"$work/flash_example_uncommented.out" 2>&1 || said=$?
echo "== qz-flash.exe station with the example's settings: $(head -n 1 "$work/flash_example_uncommented.out")"
flash_check "the example's settings are taken, its image refused (exit $said)" \
    bash -c 'test "$1" -eq 2 && grep -qF "文件不存在：C:/firmware/fw.hex" "$2"' - \
    "$said" "$work/flash_example_uncommented.out"

# The station on a fixed adapter (Wine cannot plug a port in): the device there at the start is
# upgraded, then a new device behind the same adapter announces itself (qz-devsim on SIGUSR1)
# and is upgraded once more; each attempt is one record in the journal. Ctrl-C then ends the
# station with exit 0, as no attempt was cut short. Meanwhile its page (--http, the system's
# HTTP Server API) is fetched with curl from the Linux side: Wine's loopback is the host's.
# Its options come from a config file in a folder named in Chinese, saved as Notepad saves it
# (a byte-order mark, CR LF), its paths in TOML's escapes (one backslash each); the page's
# address from the command line.
echo "== qz-flash.exe station"
journal=$work/station.jsonl
config_folder=$work/工位配置
mkdir -p "$config_folder"
toml_path() {
    local path
    path=$(windows_path "$1")
    printf '%s' "${path//\\/\\\\}"
}
printf '\xEF\xBB\xBFport = ["COM%s"]\r\nmodel = "QZ-Kite"\r\nstation = "wine-line" # the line\r\nlog = "%s"\r\nfile = "%s"\r\n' \
    "$COM" "$(toml_path "$journal")" "$(toml_path "$image")" >"$config_folder/station.toml"
page_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
page=http://127.0.0.1:$page_port
start_device flash_station --save-image "$work/flash_station.held"
said=0
wine_limited 120 wine "$flash" station --config "$(windows_path "$config_folder/station.toml")" \
    --http "127.0.0.1:$page_port" >"$work/flash_station.out" 2>&1 &
flash_pid=$!
records() { [ -f "$journal" ] && wc -l <"$journal" || echo 0; }
for _ in $(seq 300); do [ "$(records)" -ge 1 ] && break; sleep 0.1; done
kill -USR1 "$device_pid"
for _ in $(seq 300); do [ "$(records)" -ge 2 ] && break; sleep 0.1; done
sleep 1 # no third attempt on a device that stays
page_get() { curl -s --max-time 10 "$@"; }
page_get -o "$work/page.html" -w '%{http_code}' "$page/" >"$work/page.status" || true
page_get -o "$work/page.state" "$page/api/state" || true
page_get -o "$work/page.metrics" "$page/metrics" || true
page_get -o "$work/page.events" "$page/events" || true
page_get -o /dev/null -w '%{http_code}' -X POST "$page/" >"$work/page.post" || true
# A feed taken up again on an idle station (as a browser does after each piece) gets its
# answer's head at once, not after the feed's 5 s of quiet: the page calls the link cut after
# 1.5 s.
last_id=$(sed -n 's/^id: //p' "$work/page.events" | tail -n 1 | tr -d '\r')
page_get -o /dev/null -w '%{time_starttransfer}' --max-time 3 -H "Last-Event-ID: $last_id" \
    "$page/events" >"$work/page.resumed" || true
# The name any user may register for this computer's page.
page_get -o /dev/null -w '%{http_code}' -H "Host: localhost:$page_port" "$page/api/state" \
    >"$work/page.localhost" || true
kill -INT "$(pgrep -P "$flash_pid")"
wait "$flash_pid" || said=$?
stop_device
tail -n 4 "$work/flash_station.out"
flash_check "the station exits 0 (exit $said)" test "$said" -eq 0
flash_check "the station: the device holds the image" cmp -s "$work/flash_station.held" \
    "$work/flash_upgrade.expected"
flash_check "the station: two blocks' worth of writes, one per attempt" \
    grep -q " 10 blocks stored" "$work/flash_station.device"
flash_check "the station: two records, upgraded, of COM$COM at wine-line" python3 -c '
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
good = [r for r in records if r["result"] == "upgraded" and r["slot"] == sys.argv[2]
        and r["station"] == "wine-line" and r["device_version"] == "1.05" and r["exit"] == 0]
sys.exit(not (len(records) == 2 and len(good) == 2 and records[0]["attempt"] != records[1]["attempt"]))
' "$journal" "COM$COM"
flash_check "the station's page: 200 and the page itself" \
    bash -c 'test "$(cat "$1")" = 200 && grep -q "<title>生产工位</title>" "$2"' - \
    "$work/page.status" "$work/page.html"
flash_check "the station's page: its state, two upgrades at COM$COM" python3 -c '
import json, sys
state = json.load(open(sys.argv[1], encoding="utf-8"))
slot = state["slots"][0]
sys.exit(not (state["station"]["name"] == "wine-line" and slot["name"] == sys.argv[2]
              and slot["results"] == {"upgraded": 2} and slot["ground"] == "good"))
' "$work/page.state" "COM$COM"
flash_check "the station's page: metrics that promtool takes, counting both" bash -c \
    'promtool check metrics <"$1" && grep -q "^qz_station_attempts_total{slot=\"COM$2\",result=\"upgraded\"} 2$" "$1"' \
    - "$work/page.metrics" "$COM"
flash_check "the station's page: its feed begins with the whole state" \
    grep -q "^event: state" "$work/page.events"
flash_check "the station's page: POST is refused (405)" test "$(cat "$work/page.post")" = 405
flash_check "the station's page: an idle feed taken up again answers within 1 s ($(cat "$work/page.resumed") s)" \
    python3 -c 'import sys; sys.exit(not 0 < float(open(sys.argv[1]).read() or 0) < 1)' \
    "$work/page.resumed"
flash_check "the station's page: answered as localhost too" test "$(cat "$work/page.localhost")" = 200

# A page asked on one address (127.0.0.2) answers there only: the system listens on every
# address of the port, and a request that came in elsewhere (here at 127.0.0.1, naming
# 127.0.0.2 as its host, as another computer may) is refused.
echo "== qz-flash.exe station --http 127.0.0.2"
page_port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
said=0
wine_limited 60 wine "$flash" station -p "COM$ABSENT_COM" --model QZ-Kite \
    --http "127.0.0.2:$page_port" --log "$(windows_path "$work/station_address.jsonl")" \
    "$(windows_path "$image")" >"$work/flash_station_address.out" 2>&1 &
flash_pid=$!
for _ in $(seq 100); do page_get -o /dev/null "http://127.0.0.2:$page_port/api/state" && break; sleep 0.1; done
page_get -o /dev/null -w '%{http_code}' "http://127.0.0.2:$page_port/api/state" \
    >"$work/address.there" || true
page_get -o /dev/null -w '%{http_code}' -H "Host: 127.0.0.2:$page_port" \
    "http://127.0.0.1:$page_port/api/state" >"$work/address.elsewhere" || true
kill -INT "$(pgrep -P "$flash_pid")"
wait "$flash_pid" || said=$?
flash_check "a page on 127.0.0.2 answers there" test "$(cat "$work/address.there")" = 200
flash_check "a page on 127.0.0.2 refuses a request that came in elsewhere (403)" \
    test "$(cat "$work/address.elsewhere")" = 403
flash_check "the station on 127.0.0.2 exits 0 (exit $said)" test "$said" -eq 0

# A config file saved as GBK ("ANSI", as Notepad once did by default): refused before any port
# is opened, saying which encoding to save it in, never read with its texts garbled.
printf 'port = ["COM%s"]\r\nstation = "\xCF\xDF 3"\r\n' "$COM" >"$config_folder/gbk.toml"
said=0
wine_limited 30 wine "$flash" station --config "$(windows_path "$config_folder/gbk.toml")" \
    >"$work/flash_gbk.out" 2>&1 || said=$?
echo "== qz-flash.exe refuses a config saved as GBK: $(head -n 1 "$work/flash_gbk.out")"
flash_check "a config saved as GBK exits 2 (exit $said)" test "$said" -eq 2
flash_check "a config saved as GBK: saying to save it as UTF-8" \
    grep -q "不是 UTF-8 编码的文本.*请以 UTF-8 编码保存" "$work/flash_gbk.out"

# A port that does not open is no attempt. The station starts while COM$COM is mapped but no
# device is behind it: nothing is recorded, and the device that comes is served. That device
# killed mid-upgrade is one record (the port lost); its COM name, still listed and dead, is
# none; the device started again is upgraded.
echo "== qz-flash.exe station, a port that does not open"
journal=$work/station_absent.jsonl
out=$work/flash_station_absent.out
said=0
wine_limited 120 wine "$flash" station -p "COM$COM" --model QZ-Kite -b 9600 \
    --log "$(windows_path "$journal")" "$(windows_path "$work/flash_long.bin")" >"$out" 2>&1 &
flash_pid=$!
for _ in $(seq 300); do grep -q "open fail" "$out" && break; sleep 0.1; done
flash_check "the station says COM$COM does not open" grep -q "COM$COM：open fail" "$out"
flash_check "no device, no record ($(records))" test "$(records)" -eq 0
start_device flash_station_killed --baud 9600
for _ in $(seq 300); do grep -q "开始升级" "$out" && break; sleep 0.1; done
sleep 1 # a block or so on the line
stop_device
for _ in $(seq 100); do [ "$(records)" -ge 1 ] && break; sleep 0.1; done
sleep 2 # the dead COM name is looked at ten times
flash_check "a killed device is one record ($(records))" test "$(records)" -eq 1
cp "$work/flash_long.bin" "$work/flash_station_back.expected"
truncate -s 60416 "$work/flash_station_back.expected" # 59 blocks of 1024 bytes
start_device flash_station_back --save-image "$work/flash_station_back.held"
for _ in $(seq 300); do [ "$(records)" -ge 2 ] && break; sleep 0.1; done
kill -INT "$(pgrep -P "$flash_pid")"
wait "$flash_pid" || said=$?
stop_device
tail -n 4 "$out"
flash_check "the station exits 0 (exit $said)" test "$said" -eq 0
flash_check "the station: the device started again holds the image" cmp -s \
    "$work/flash_station_back.held" "$work/flash_station_back.expected"
flash_check "the station: the port lost, then upgraded, and nothing else" python3 -c '
import json, sys
records = [json.loads(line) for line in open(sys.argv[1], encoding="utf-8")]
sys.exit([(r["result"], r["exit"]) for r in records] != [("transfer-failed", 5), ("upgraded", 0)])
' "$journal"

echo "== qz-flash.exe: $((SECONDS - flash_started)) s"

# ---- The Win32 window: its own prefix on a virtual display -----------------------------------
window_started=$SECONDS
scripts/wine-ui-tests.sh "$win" "$host" || failures+=("the Win32 window (scripts/wine-ui-tests.sh)")
echo "== the Win32 window: $((SECONDS - window_started)) s"

if [ ${#failures[@]} -gt 0 ]; then
    keep_outputs=1
    echo "wine-tests: ${#failures[@]} failed: ${failures[*]}" >&2
    exit 1
fi
echo "wine-tests: all passed"
