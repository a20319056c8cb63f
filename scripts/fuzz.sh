#!/usr/bin/env bash
# Fuzzes the receive path with libFuzzer for a bounded time and fails on any finding.
#
#   scripts/fuzz.sh [SECONDS]     default 60; QZ_FUZZ_SECONDS does the same
#
# Builds fuzz/ with clang into build-fuzz/, starts from the replies in fuzz/corpus/ (kept
# as they are: what the run learns goes to build-fuzz/corpus/) and writes any input that
# breaks a property to build-fuzz/findings/, with the command that replays it.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=${1:-${QZ_FUZZ_SECONDS:-60}}
build=build-fuzz
source scripts/setup.sh
qz_install_packages clang-14 libclang-rt-14-dev

CXX=clang++-14 cmake -S fuzz -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j2

rm -rf "$build/findings"
mkdir -p "$build/corpus" "$build/findings"
status=0
"$build/rx_parser_fuzz" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 \
    -print_final_stats=1 -artifact_prefix="$build/findings/" \
    "$build/corpus" fuzz/corpus || status=$?

if [ "$status" -ne 0 ] || [ -n "$(ls -A "$build/findings")" ]; then
    echo "fuzz: FINDING: the receive path broke a property; replay with:" >&2
    for f in "$build"/findings/*; do
        [ -e "$f" ] && echo "  $build/rx_parser_fuzz $f" >&2
    done
    exit 1
fi
echo "fuzz: no finding in ${seconds} s"
