#!/usr/bin/env bash
# The Windows exe under Wine against the Linux rbsim answering on 127.0.0.1. First
# rbfind.exe, then the dialog, must list a burst of 1,000 instruments whole; then
# rbfinder-info.exe and rbfind.exe, which share the dialog's engine and host layer, see
# one instrument. Then the dialog: the row "RBLK - RB0042 - 127.0.0.1" is read back from
# the list box, a double click on it opens "http://127.0.0.1/", "Show log" from the
# system menu widens the window, and "Exit" ends it with status 0. Screenshots of both
# forms go to DIR with --screenshots DIR.
# Run by scripts/test-windows.sh, inside its network namespace (loopback only), on its
# virtual display, with the Wine server up.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
shots=""
if [ "${1:-}" = "--screenshots" ]; then
    shots="$(realpath -m "$2")"
    mkdir -p "$shots"
fi
if [ "${RBFINDER_IN_NAMESPACE:-}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
    echo "gui_test: run through scripts/test-windows.sh (network namespace)" >&2
    exit 1
fi
exe="$root/build-win/app/win32/rb-device-finder.exe"
probe="$root/build-win/tests/rbfinder-dialog-probe.exe"
rbsim="$root/build/tools/rbsim"
. "$root/scripts/wine-session.sh"

work="$(mktemp -d)"
# Every program this test starts in the background, ended on every way out.
pids=()
# Ends the programs in pids: TERM, then KILL for any still running 10 s later. Each is
# waited for by its own pid, so nothing here can wait longer.
stop_programs() {
    local pid
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do
        timeout 10 tail --pid="$pid" -f /dev/null 2>/dev/null || kill -KILL "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    pids=()
}
cleanup() {
    stop_programs
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "gui_test: FAILED: $*" >&2
    for log in "$work"/*.log; do
        [ -s "$log" ] || continue
        echo "--- the last lines of $(basename "$log"):" >&2
        tail -n 15 "$log" | tr -d '\r' >&2
    done
    exit 1
}
# Every Wine program runs under a bound: a Wine that hangs must not hang the test.
bounded_wine() {
    timeout --kill-after=10 120 wine "$@"
}
[ -x "$rbsim" ] || fail "build rbsim first (scripts/build.sh plain rbsim)"

# Starts rbsim with the arguments given and returns once it listens: its first line says
# so. Its pid is the last of pids; what it prints later goes to rbsim.log.
start_rbsim() {
    local line=""
    rm -f "$work/rbsim.out"
    mkfifo "$work/rbsim.out"
    "$rbsim" "$@" --quiet >"$work/rbsim.out" 2>&1 &
    pids+=($!)
    exec 3<"$work/rbsim.out"
    IFS= read -r -t 60 line <&3 || true
    cat <&3 >>"$work/rbsim.log" &
    pids+=($!)
    exec 3<&-
    [[ "$line" == "rbsim listening"* ]] || fail "rbsim did not start: $line"
}

# A burst of 1,000 instruments answering at once, a datagram each: the engine reads them
# all only if the kernel's receive buffer holds what it cannot read at once, and Linux
# caps the 4 MiB that the engine asks for under Wine at net.core.rmem_max.
rmem_max="$(cat /proc/sys/net/core/rmem_max)"
if [ "$rmem_max" -lt $((4 << 20)) ]; then
    echo "gui_test: burst check SKIPPED: net.core.rmem_max is $rmem_max, under the 4 MiB" \
        "receive buffer the engine asks for (sysctl -w net.core.rmem_max=4194304)" >&2
else
    start_rbsim --servers 1000 --one-per-datagram
    bounded_wine "$root/build-win/cli/rbfind.exe" | tr -d '\r' >"$work/burst" || true
    listed="$(wc -l <"$work/burst")"
    [ "$listed" = 1000 ] || fail "rbfind.exe listed $listed of a burst of 1000 instruments"
    echo "gui_test: rbfind.exe listed a burst of 1000 instruments whole"
    # And the dialog, from its first search. What counts is what the dialog itself
    # reports once its pass is done: its log's "devices in list: 1000". On a busy machine
    # starting Wine, the search and the pass may take long, so the bound is generous.
    started=$SECONDS
    wine "$exe" >"$work/burst-finder.log" 2>&1 &
    burst_finder=$!
    pids+=("$burst_finder")
    if ! timeout 200 wine "$probe" wait-log "devices in list: 1000" 180 \
        >"$work/probe-burst.log" 2>&1; then
        fail "the dialog did not report 1000 rows of a burst of 1000 within 180 s; the probe saw:" \
            "$(tr -d '\r' <"$work/probe-burst.log")"
    fi
    rows="$(bounded_wine "$probe" rows 2>/dev/null | wc -l)"
    echo "gui_test: the dialog listed the burst whole after $((SECONDS - started)) s ($rows rows)"
    bounded_wine "$probe" exit 2>>"$work/probe.log"
    status=0
    timeout 60 tail --pid="$burst_finder" -f /dev/null || fail "the dialog did not end after Exit"
    wait "$burst_finder" || status=$?
    [ "$status" = 0 ] || fail "the dialog ended with status $status after the burst"
    stop_programs
fi

start_rbsim --serial RB0042

# The Windows host environment (host name, adapters) and the command-line finder.
bounded_wine "$root/build-win/cli/rbfinder-info.exe" | tr -d '\r' >"$work/info"
grep -q "(1, 127.0.0.1)" "$work/info" || fail "rbfinder-info.exe: $(cat "$work/info")"
bounded_wine "$root/build-win/cli/rbfind.exe" | tr -d '\r' >"$work/rbfind" || true
[ "$(cat "$work/rbfind")" = "RBLK - RB0042 - 127.0.0.1" ] || fail "rbfind.exe: $(cat "$work/rbfind")"
echo "gui_test: rbfinder-info.exe and rbfind.exe see loopback and the instrument"

# The page a double click opens goes to Wine's browser bridge, which starts the first
# program of this list it finds on PATH: here one that only hands the address to the
# test through a named pipe, whose read waits for it.
mkdir -p "$work/bin"
mkfifo "$work/opened"
printf '#!/bin/sh\necho "$1" >"%s"\n' "$work/opened" >"$work/bin/rbfinder-test-browser"
chmod +x "$work/bin/rbfinder-test-browser"
export PATH="$work/bin:$PATH"
bounded_wine reg add 'HKCU\Software\Wine\WineBrowser' /v Browsers /d rbfinder-test-browser /f \
    >/dev/null 2>&1

wine "$exe" >"$work/finder.log" 2>&1 &
finder=$!
pids+=("$finder")
probe() { bounded_wine "$probe" "$@" 2>>"$work/probe.log"; }
# Reads the window's rectangle into width, height, left and top.
rect() {
    read -r width height left top <<<"$(probe rect | tr -d '\r')" || true
    [ -n "${top:-}" ] || fail "the probe found no window: $(cat "$work/probe.log")"
}

# The first search runs when the window opens; allow two more rounds of 10 s.
probe wait-row "RBLK - RB0042 - 127.0.0.1" 40 || fail "no row for RB0042; rows: $(probe rows || true)"
echo "gui_test: row read back: $(probe rows | tr -d '\r')"
shoot() {
    [ -n "$shots" ] || return 0
    rect
    # The Wine desktop's window on the display holds the dialog at the same position.
    import -window "$(xdotool search --name '^Finder - Wine desktop$' | head -1)" -crop "${width}x${height}+${left}+${top}" +repage "$shots/$1"
}
rect
compact=$width
shoot windows-compact.png

# A double click on the row opens the instrument's page.
desktop="$(xdotool search --name '^Finder - Wine desktop$' | head -1)"
read -r _ _ list_left list_top <<<"$(probe list-rect | tr -d '\r')"
xdotool mousemove --window "$desktop" $((list_left + 30)) $((list_top + 8)) click --repeat 2 1
opened="$(timeout 60 head -n 1 "$work/opened" || true)"
[ "$opened" = "http://127.0.0.1/" ] || fail "the double click opened: '$opened'"
echo "gui_test: a double click on the row opened $opened"

# "Show log" through the system menu, as a user opens it: Alt+Space opens it on its
# first item; Up wraps to the last, Wine's own "About Wine" below "Close", then goes on
# to "Close" and, past our separator, to "Show log".
rect
xdotool windowfocus --sync "$desktop" mousemove --window "$desktop" $((left + 200)) $((top + 8)) \
    click 1
probe wait-active || fail "the dialog did not become active"
xdotool key alt+space
probe wait-menu || fail "Alt+Space opened no system menu"
xdotool key Up Up Up
shoot windows-system-menu.png
xdotool key Return
probe wait-wider "$compact" || true
rect
expanded=$width
[ "$expanded" -gt "$compact" ] || fail "Show log left the width at $expanded (compact $compact)"
echo "gui_test: width $compact -> $expanded with the log shown"
probe log | tr -d '\r' >"$work/log"
grep -q "Searching for devices" "$work/log" || fail "log pane: $(cat "$work/log")"
grep -q "ConsoleCapture successful" "$work/log" || fail "no console capture: $(cat "$work/log")"
grep -q "Doble click on RB0042" "$work/log" || fail "no double-click line: $(cat "$work/log")"
shoot windows-expanded.png

probe exit
status=0
timeout 60 tail --pid="$finder" -f /dev/null || fail "the finder did not end after Exit"
wait "$finder" || status=$?
[ "$status" = 0 ] || fail "Exit ended the finder with status $status"
echo "gui_test: passed (Exit gave status 0)"
