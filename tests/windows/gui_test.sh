#!/usr/bin/env bash
# The Windows exe under Wine against the Linux rbsim answering on 127.0.0.1. First
# rbfind.exe, then the dialog, must list a burst of 1,000 instruments whole; then
# rbfind.exe --diagnose with nothing to find tells the firewall's state, and
# rbfinder-info.exe and rbfind.exe, which share the dialog's engine and host layer, see
# one instrument. Then the dialog: the row "RBLK - RB0042 - 127.0.0.1" is read back from
# the list box, a double click on it opens "http://127.0.0.1/", "Show log" from the
# system menu widens the window; the row's context menu copies its address and shows its
# details; "Ask a host..." adds an instrument behind a router that only unicast reaches;
# Alt+F4 ends it with status 0. A second dialog, started with --host, lists that
# instrument from its first search, tells why nothing is listed once it is gone, and
# "Exit" ends it with status 0. Screenshots go to DIR with --screenshots DIR.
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

# Starts rbsim as NAME with the arguments given (in the network namespace of process PID
# with --in PID) and returns once it listens: its first line says so. Its pid is in
# rbsim_pid and among pids; what it prints later goes to NAME.log.
start_rbsim() {
    local line="" name="$1" run=()
    shift
    if [ "$1" = --in ]; then
        run=(nsenter -t "$2" -n)
        shift 2
    fi
    rm -f "$work/rbsim.out"
    mkfifo "$work/rbsim.out"
    "${run[@]}" "$rbsim" "$@" >"$work/rbsim.out" 2>&1 &
    rbsim_pid=$!
    pids+=("$rbsim_pid")
    exec 3<"$work/rbsim.out"
    IFS= read -r -t 60 line <&3 || true
    cat <&3 >>"$work/$name.log" &
    pids+=($!)
    exec 3<&-
    [[ "$line" == "rbsim listening"* ]] || fail "rbsim $name did not start: $line"
}

# Starts a process that holds a network namespace of its own, with its loopback up, and
# returns once the namespace exists; its pid is in ns_pid and among pids.
start_namespace() {
    local line="" ready="$work/namespace-$1"
    mkfifo "$ready"
    unshare -n sh -c 'ip link set lo up && echo ready && exec sleep 900' >"$ready" &
    ns_pid=$!
    pids+=("$ns_pid")
    IFS= read -r -t 30 line <"$ready" || true
    [ "$line" = ready ] || fail "no network namespace for the $1"
}

# A routed lab: this namespace at 10.77.0.1, a router (10.77.0.2 and 10.78.0.1) and behind
# it an instrument, RB0077 at 10.78.0.2. The router forwards unicast and, as routers do,
# no multicast: only a request asked by address reaches the instrument, which prints each
# request it hears into behind.log.
start_routed_lab() {
    start_namespace router
    local router=$ns_pid
    start_namespace instrument
    local behind=$ns_pid
    ip link add rbw0 type veth peer name rbw1 netns "$router"
    nsenter -t "$router" -n sh -c "ip addr add 10.77.0.2/24 dev rbw1 && ip link set rbw1 up &&
        ip link add rbw2 type veth peer name rbw3 netns $behind &&
        ip addr add 10.78.0.1/24 dev rbw2 && ip link set rbw2 up &&
        echo 1 >/proc/sys/net/ipv4/ip_forward" || fail "the router could not be set up"
    nsenter -t "$behind" -n sh -c "ip addr add 10.78.0.2/24 dev rbw3 && ip link set rbw3 up &&
        ip route add default via 10.78.0.1" || fail "the instrument's link could not be set up"
    ip addr add 10.77.0.1/24 dev rbw0
    ip link set rbw0 up
    ip route add 10.78.0.0/24 via 10.77.0.2 || fail "no route to the instrument's subnet"
    start_rbsim behind --in "$behind" --serial RB0077
}

# A burst of 1,000 instruments answering at once, a datagram each: the engine reads them
# all only if the kernel's receive buffer holds what it cannot read at once, and Linux
# caps the 4 MiB that the engine asks for under Wine at net.core.rmem_max.
rmem_max="$(cat /proc/sys/net/core/rmem_max)"
if [ "$rmem_max" -lt $((4 << 20)) ]; then
    echo "gui_test: burst check SKIPPED: net.core.rmem_max is $rmem_max, under the 4 MiB" \
        "receive buffer the engine asks for (sysctl -w net.core.rmem_max=4194304)" >&2
else
    start_rbsim burst --servers 1000 --one-per-datagram --quiet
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

# Nothing to find: the diagnosis tells the firewall's state, in text and JSON (Wine
# implements too little of INetFwPolicy2 for it to be read).
bounded_wine "$root/build-win/cli/rbfind.exe" --diagnose --timeout 300 | tr -d '\r' \
    >"$work/diagnose" || true
grep -q "^  The Windows Firewall" "$work/diagnose" || fail "no firewall line: $(cat "$work/diagnose")"
bounded_wine "$root/build-win/cli/rbfind.exe" --diagnose --json --timeout 300 >"$work/diagnose.json" || true
grep -q '"kind":"firewall' "$work/diagnose.json" || fail "no firewall finding: $(cat "$work/diagnose.json")"
echo "gui_test: rbfind.exe --diagnose: $(grep "^  The Windows Firewall" "$work/diagnose")"

start_rbsim loopback --serial RB0042 --quiet
loopback_rbsim=$rbsim_pid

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
# The Wine desktop's window on the display holds the windows at the same positions.
desktop="$(xdotool search --name '^Finder - Wine desktop$' | head -1)"

# Saves the part of the Wine desktop that holds the windows named (the dialog, the open
# menu, or a window by its title) as $shots/FILE.
shoot_windows() {
    [ -n "$shots" ] || return 0
    local file="$1" w h l t x0=100000 y0=100000 x1=0 y1=0
    shift
    for what in "$@"; do
        if [ "$what" = dialog ]; then
            read -r w h l t <<<"$(probe rect | tr -d '\r')" || true
        else
            read -r w h l t <<<"$(probe rect "$what" | tr -d '\r')" || true
        fi
        [ -n "${t:-}" ] || fail "the probe found no $what to shoot"
        x0=$((l < x0 ? l : x0)) y0=$((t < y0 ? t : y0))
        x1=$((l + w > x1 ? l + w : x1)) y1=$((t + h > y1 ? t + h : y1))
    done
    import -window "$desktop" -crop "$((x1 - x0))x$((y1 - y0))+$x0+$y0" +repage "$shots/$file"
}

rect
compact=$width
shoot_windows windows-compact.png dialog

# A double click on the row opens the instrument's page.
read -r _ _ list_left list_top <<<"$(probe list-rect | tr -d '\r')"
xdotool mousemove --window "$desktop" $((list_left + 30)) $((list_top + 8)) click --repeat 2 1
opened="$(timeout 60 head -n 1 "$work/opened" || true)"
[ "$opened" = "http://127.0.0.1/" ] || fail "the double click opened: '$opened'"
echo "gui_test: a double click on the row opened $opened"

# The device list's context menu, opened by a right click and chosen from with the keys:
# on a row "Open web page", "Copy address", "Copy serial", "Details...", then "Ask a
# host..." and "Why is nothing listed?"; below the rows only the last two.
row_y=$((list_top + 8))
below_rows_y=$((list_top + 120))
context_menu() {
    xdotool mousemove --window "$desktop" $((list_left + 30)) "$1" click 3
    probe wait-menu || fail "a right click on the list opened no menu"
}
choose() {
    local downs
    for ((downs = 0; downs < $1; downs++)); do xdotool key Down; done
    xdotool key Return
}
context_menu "$row_y"
shoot_windows windows-menu.png dialog menu
choose 2
probe wait-clipboard "127.0.0.1" || fail "Copy address did not put the row's address on the clipboard"
echo "gui_test: Copy address put 127.0.0.1 on the clipboard"

# From the keyboard, the same menu opens at the selected row.
xdotool key shift+F10
probe wait-menu || fail "Shift+F10 on the list opened no menu"
choose 4
probe wait-window "Details" || fail "Details... opened no dialog"
probe text "Details" | tr -d '\r' >"$work/details"
grep -qx "Serial: RB0042" "$work/details" || fail "the details: $(cat "$work/details")"
xdotool key Escape
probe wait-gone "Details" || fail "Escape did not close the details"
echo "gui_test: Shift+F10 opened the menu at the row; Details... showed its serial, Escape closed it"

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
shoot_windows windows-system-menu.png dialog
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
shoot_windows windows-expanded.png dialog

# An instrument that only unicast reaches: multicast from the new adapter does not get
# to it, asked by address it answers.
start_routed_lab
bounded_wine "$root/build-win/cli/rbfind.exe" --diagnose --timeout 1000 | tr -d '\r' \
    >"$work/lab" || true
grep -q "^  10.77.0.1 -> 239.253.1.1:8017: request sent" "$work/lab" ||
    fail "no multicast from the lab's adapter: $(cat "$work/lab")"
[ "$(head -n 1 "$work/lab")" = "RBLK - RB0042 - 127.0.0.1" ] || fail "multicast in the lab: $(cat "$work/lab")"
! grep -q "request from" "$work/behind.log" || fail "multicast reached the routed instrument"
context_menu "$below_rows_y"
choose 1
probe wait-window "Ask a host" || fail "Ask a host... opened no dialog"
xdotool type "10.78.0.2"
xdotool key Return
probe wait-gone "Ask a host" || fail "Enter did not take the host"
probe wait-row "RBLK - RB0077 - 10.78.0.2" 40 ||
    fail "no row for the host asked; rows: $(probe rows || true)"
grep -q "request from 10.77.0.1" "$work/behind.log" || fail "the instrument heard no request"
echo "gui_test: Ask a host... added the instrument behind the router: $(probe rows | tr -d '\r' | tr '\n' ' ')"

# Alt+F4 closes as the close box does.
rect
xdotool mousemove --window "$desktop" $((left + 200)) $((top + 8)) click 1
probe wait-active || fail "the dialog did not become active"
xdotool key alt+F4
status=0
timeout 60 tail --pid="$finder" -f /dev/null || fail "the finder did not end after Alt+F4"
wait "$finder" || status=$?
[ "$status" = 0 ] || fail "Alt+F4 ended the finder with status $status"
echo "gui_test: Alt+F4 gave status 0"

# The dialog started with --host asks it from the first search; other arguments change
# nothing. Once the instrument is gone, "Why is nothing listed?" tells the search.
wine "$exe" --host 10.78.0.2 --not-an-option >"$work/finder-host.log" 2>&1 &
finder=$!
pids+=("$finder")
probe wait-row "RBLK - RB0077 - 10.78.0.2" 30 || fail "--host: no row; rows: $(probe rows || true)"
read -r _ _ list_left list_top <<<"$(probe list-rect | tr -d '\r')"
below_rows_y=$((list_top + 120))
echo "gui_test: --host listed the instrument behind the router"
kill "$rbsim_pid" "$loopback_rbsim"
probe wait-count 0 40 || fail "the rows stayed: $(probe rows || true)"
context_menu "$below_rows_y"
choose 2
probe wait-window "Why is nothing listed?" || fail "Why is nothing listed? opened no dialog"
probe text "Why is nothing listed?" | tr -d '\r' >"$work/why"
for line in "Sockets:" "  127.0.0.1 -> 127.0.0.1:8017: request sent" \
    "  10.77.0.1 -> 10.78.0.2:8017: request sent" "Servers found: 0; devices listed: 0" \
    "  The Windows Firewall"; do
    grep -q "^$line" "$work/why" || fail "no '$line' in the diagnosis: $(cat "$work/why")"
done
shoot_windows windows-diagnosis.png "Why is nothing listed?"
xdotool key Escape
probe wait-gone "Why is nothing listed?" || fail "Escape did not close the diagnosis"
echo "gui_test: Why is nothing listed? told the search's sockets and the firewall"

probe exit
status=0
timeout 60 tail --pid="$finder" -f /dev/null || fail "the finder did not end after Exit"
wait "$finder" || status=$?
[ "$status" = 0 ] || fail "Exit ended the finder with status $status"
echo "gui_test: passed (Exit gave status 0)"
