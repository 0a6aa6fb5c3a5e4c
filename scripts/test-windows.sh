#!/usr/bin/env bash
# Cross-compiles the Windows build and proves it under Wine: the unit tests through
# CTest's emulator, then the window itself against rbsim (tests/windows/gui_test.sh).
# Everything runs in a network namespace of its own with only loopback up, and under a
# virtual display. Needs the Linux build's rbsim (scripts/build.sh plain).
#   test-windows.sh [--screenshots DIR]
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
# shellcheck source=stages.sh
. "$root/scripts/stages.sh"
if declare -F print_stage_times >/dev/null; then
    trap print_stage_times EXIT
fi
if [ "${RBFINDER_IN_NAMESPACE:-}" != 1 ]; then
    "$root/scripts/install-deps.sh" windows
    stage "cross build" 1500 "$root/scripts/build.sh" windows
    [ -x "$root/build/tools/rbsim" ] || "$root/scripts/build.sh" plain rbsim
    if ! unshare -n true 2>/dev/null; then
        echo "test-windows: SKIPPED: cannot make a network namespace here (needs root);" \
            "the Windows build was made but not run" >&2
        exit 0
    fi
    # Not exec: this script still prints the steps' times when the namespace's half ends.
    status=0
    env RBFINDER_IN_NAMESPACE=1 unshare -n "$0" "$@" || status=$?
    exit "$status"
fi

ip link set lo up
# shellcheck source=wine-session.sh
. "$root/scripts/wine-session.sh"
start_virtual_display
trap 'wine_stop; kill "$xvfb_pid" 2>/dev/null || true' EXIT
started=$SECONDS
wine_start
echo "test-windows: Wine prefix and server ready in $((SECONDS - started)) s"
# One test program at a time: on a busy machine the shell's tests, started beside the
# Windows control tests, were seen to hang under Wine (1 run in 3); alone they never did.
stage "unit tests under Wine" 600 ctest --test-dir "$root/build-win" --output-on-failure \
    --timeout 240 -j 1
stage "the dialog under Wine" 900 "$root/tests/windows/gui_test.sh" "$@"
stage "the installer under Wine" 600 "$root/tests/windows/msi_test.sh"
