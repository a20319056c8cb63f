#!/usr/bin/env bash
# Builds and tests under the sanitizers:
#   build-asan/  everything, every test, under AddressSanitizer (leaks included) and
#                UndefinedBehaviorSanitizer;
#   build-tsan/  the port, thread and simulated-device tests, the station's, its page's and
#                the factory database forwarder's, which run no Qt (Qt's own libraries are not
#                instrumented for ThreadSanitizer), under ThreadSanitizer.
# Any report fails the run. Prints the time it took.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/setup.sh
qz_install_packages

started=$SECONDS
export QT_QPA_PLATFORM=offscreen
# Reports stop the program at once, so a test cannot pass over one.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

echo "sanitize: AddressSanitizer and UndefinedBehaviorSanitizer, every test"
qz_build build-asan -DQZ_SANITIZE=address,undefined
ctest --test-dir build-asan --output-on-failure -j2

# The test programs that run no Qt and exercise threads: the port classes with their receive
# thread, the calls beneath them, the simulated device with its own thread, and upgrade
# sessions driving the device over the port classes.
# The station's test programs run the real qz-flash, here its ThreadSanitizer build: the
# station's own, and its page's (the server's threads, the feeds' and the door's, under
# floods).
tsan_targets=(serial_support_fixtures_test serial_comm_calls_test serial_sync_calls_test
              serial_com_test serial_port_list_test devsim_device_test core_slow_line_test
              flash_station_test flash_page_http_test flash_page_flood_test)
# The factory database's forwarder thread, in its own tests and in qz-flash's stations; they
# need the PostgreSQL fixture, so ctest runs them.
tsan_factory_targets=(factory_forwarder_test flash_factory_test)
tsan_factory_tests='^(ForwarderTest|Rotations/JournalReplaced|FlashFactory)\.|^factory_db_cluster'
echo "sanitize: ThreadSanitizer: ${tsan_targets[*]} ${tsan_factory_targets[*]}"
cmake -S . -B build-tsan -DQZ_SANITIZE=thread >/dev/null
cmake --build build-tsan -j2 --target "${tsan_targets[@]}" "${tsan_factory_targets[@]}"
for target in "${tsan_targets[@]}"; do
    program=$(find build-tsan/tests -type f -name "$target" -perm -u+x | head -n 1)
    if [ -z "$program" ]; then
        echo "sanitize: $target was not built" >&2
        exit 1
    fi
    echo "sanitize: tsan $target"
    "$program" --gtest_brief=1
done
echo "sanitize: tsan ${tsan_factory_targets[*]}"
ctest --test-dir build-tsan -R "$tsan_factory_tests" -j2 --output-on-failure

echo "sanitize: all clean in $((SECONDS - started)) s"
