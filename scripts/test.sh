#!/usr/bin/env bash
# Installs what is missing, then builds and runs every test twice: plainly and under
# AddressSanitizer with UndefinedBehaviorSanitizer, where any report fails the run; the
# Windows build's tests run under Wine between the two. The
# shell's threaded tests (worker, console capture, the search on a worker thread) run a
# third time under ThreadSanitizer. Last, every libFuzzer harness runs 15 seconds on its
# corpus under ASan and UBSan (scripts/fuzz.sh runs them for longer).
# Every step has a time bound (scripts/stages.sh); the steps' times are printed at the end.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=stages.sh
. "$root/scripts/stages.sh"
boost_pid=""
boost_log="$(mktemp)"
finish() {
    local status=$?
    stage_stop_begun
    if [ -n "$boost_pid" ]; then
        kill -TERM -- "-$boost_pid" 2>/dev/null || kill "$boost_pid" 2>/dev/null || true
        wait "$boost_pid" 2>/dev/null || true
    fi
    rm -f "$boost_log"
    if declare -F print_stage_times >/dev/null; then
        print_stage_times
    fi
    return "$status"
}
trap finish EXIT

stage "install packages" 1200 "$root/scripts/install-deps.sh" base
# Most tests spend their time waiting on a search's clock, not on a processor: three at
# a time per core keep the processors busy.
jobs=$(( $(nproc) * 3 ))

# The Windows build's packages (Wine, MinGW, the installer's tools), then the Boost it
# links, built once per machine from source: beside the plain build, their downloading,
# unpacking and installing use the time the compiler leaves. In a process group of its
# own, so that it can be ended as a whole.
setsid bash -c '"$1/scripts/install-deps.sh" windows && exec "$1/scripts/build-mingw-boost.sh"' \
    windows-packages "$root" >"$boost_log" 2>&1 &
boost_pid=$!

stage "plain build" 1500 "$root/scripts/build.sh" plain
# The tests mostly wait on searches' clocks: each test run goes on beside the next build.
stage_begin "plain tests" 900 ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# What is left of the Windows packages and the MinGW Boost, begun beside the plain build.
boost_status=0
stage "Windows packages, MinGW Boost" 1500 tail --pid="$boost_pid" -f /dev/null ||
    boost_status=$?
wait "$boost_pid" || boost_status=$?
boost_pid=""
if [ "$boost_status" != 0 ]; then
    echo "test.sh: installing the Windows packages or building the MinGW Boost failed:" >&2
    tail -n 40 "$boost_log" >&2
    exit 1
fi
stage_end
# The Windows exe and the unit tests cross-compiled, run under Wine against the Linux
# rbsim just built, beside the sanitizer build.
stage_begin "Windows build and tests under Wine" 1800 "$root/scripts/test-windows.sh"
stage "ASan+UBSan build" 1500 "$root/scripts/build.sh" asan
stage_end
stage_begin "ASan+UBSan tests" 900 env \
    ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    LSAN_OPTIONS="suppressions=$root/tests/lsan-suppressions.txt" \
    ctest --test-dir "$root/build-asan" --output-on-failure -j "$jobs"
stage "TSan build" 1200 "$root/scripts/build.sh" tsan rbfinder_app_tests rbsim
stage "fuzz build" 1200 "$root/scripts/build.sh" fuzz
stage_end
# The namespace tests fork and start threads in the child, which TSan allows with this.
stage "TSan tests" 600 env \
    TSAN_OPTIONS="halt_on_error=1:die_after_fork=0:second_deadlock_stack=1" \
    "$root/build-tsan/tests/rbfinder_app_tests" --gtest_brief=1

stage "fuzzing" 1200 "$root/scripts/fuzz.sh" 15
