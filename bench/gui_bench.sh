#!/usr/bin/env bash
# Figures of the device list's pass in both windows (bench/gui_bench.cpp): for each
# number of instruments, they appear, are replaced by others, vanish; then 100 passes
# in which 200 of 1,000 leave and 200 others come. First the Qt window offscreen, then
# the Win32 dialog under Wine, in a network namespace with only loopback up and on a
# virtual display (skipped with a message where no namespace can be made). Asserts
# nothing. Runs the programs that scripts/build.sh builds; a run is cut after
# RBFINDER_GUI_BENCH_TIMEOUT seconds (default 900), keeping the rows it printed.
#   gui_bench.sh [INSTRUMENTS...]    (default 1000 5000)
# RBFINDER_BUILD and RBFINDER_BUILD_WIN name other build folders (default build,
# build-win); RBFINDER_CACHE moves the Wine prefix, as in scripts/wine-session.sh.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${RBFINDER_BUILD:-$root/build}"
build_win="${RBFINDER_BUILD_WIN:-$root/build-win}"
limit="${RBFINDER_GUI_BENCH_TIMEOUT:-900}"
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1000 5000)

# Runs PROGRAM... once per size and once for the churn, each in a process of its own so
# that its peak memory is its own.
run_all() {
    local header=() n status
    for n in "${sizes[@]}" --churn; do
        status=0
        if [ "$n" = --churn ]; then
            timeout "$limit" "$@" --churn 1000 || status=$?
        else
            timeout "$limit" "$@" "${header[@]}" "$n" || status=$?
            header=(--no-header)
        fi
        case "$status" in
            0) ;;
            124) echo "gui_bench: ${n#--} run cut after $limit s" ;;
            *) echo "gui_bench: ${n#--} run ended with status $status" ;;
        esac
    done
}

if [ "${RBFINDER_IN_NAMESPACE:-}" != 1 ]; then
    cat <<'EOF'
GUI benchmark: the pass against each window's own list and log pane (log shown), fed by
a scripted search of N instruments (one data server each). rows: listed after the pass;
pass ms: from the search's end to the pass's end; log ms: from the search's end until the
log pane shows all the pass wrote (the next pass waits for it); stall ms: the GUI
thread's longest wait for a posted event; list c.: cross-thread calls on the list; log
c.: the log's changes told to its pane (none waits for the GUI thread); cpu ms, gui
cpu: the process's and the GUI thread's CPU over the pass and 120 ms after it; peak MiB:
the process's peak resident size so far. Churn rows: pass 1 and 100 of 1,000
instruments losing 200 and gaining 200 others each pass, stall the longest so far, rss
MiB the resident size, heap MiB the heap in use (Linux) or private bytes (Windows) after
that pass.
EOF
    qt="$build/bench/rbfinder-gui-bench"
    echo
    if [ -x "$qt" ]; then
        echo "Qt window, offscreen:"
        QT_QPA_PLATFORM=offscreen run_all "$qt" 2> >(grep -v '^QStandardPaths' >&2)
    else
        echo "gui_bench: Qt half skipped: $qt not built"
    fi
    echo
    if [ ! -f "$build_win/bench/rbfinder-gui-bench.exe" ]; then
        echo "gui_bench: Win32 half skipped: $build_win/bench/rbfinder-gui-bench.exe not built"
    elif ! unshare -n true 2>/dev/null; then
        echo "gui_bench: Win32 half skipped: cannot make a network namespace here (needs root)"
    else
        exec env RBFINDER_IN_NAMESPACE=1 unshare -n "$0" "$@"
    fi
    exit 0
fi

ip link set lo up
# shellcheck source=SCRIPTDIR/../scripts/wine-session.sh
. "$root/scripts/wine-session.sh"
start_virtual_display
trap 'wine_stop; kill "$xvfb_pid" 2>/dev/null || true' EXIT
wine_start
echo "Win32 dialog, under Wine:"
run_all wine "$build_win/bench/rbfinder-gui-bench.exe" | stdbuf -oL tr -d '\r'
