#!/usr/bin/env bash
# The Windows installer under Wine's msiexec, in a Wine prefix of its own that is thrown
# away afterwards: scripts/package-windows.sh makes the MSI of the current version, and
# packaging/windows/build-msi.sh one of a lower version from the same programs. The lower
# one installs silently (files, Start menu shortcut, "Apps & features" entry, PATH), the
# current one replaces it (one entry left, its version), installing it again changes
# nothing, a repair puts back a deleted program, the lower one is then refused; the installed rbfind.exe answers from a command
# prompt by PATH and the installed dialog lists rbsim's instrument; removal leaves nothing
# of the product: no file, shortcut, registry key or PATH entry.
# Run by scripts/test-windows.sh, inside its network namespace (loopback only) and on its
# virtual display.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
if [ "${RBFINDER_IN_NAMESPACE:-}" != 1 ] || [ -z "${DISPLAY:-}" ]; then
    echo "msi_test: run through scripts/test-windows.sh (network namespace)" >&2
    exit 1
fi
rbsim="$root/build/tools/rbsim"
probe_exe="$root/build-win/tests/rbfinder-dialog-probe.exe"
. "$root/scripts/wine-session.sh"

work="$(mktemp -d)"
export WINEPREFIX="$work/prefix"
# Shortcuts stay inside the prefix: no menu entries for the desktop around it.
export WINEDLLOVERRIDES="$WINEDLLOVERRIDES;winemenubuilder.exe=d"
mkdir -p "$WINEPREFIX"
# The Wine server's socket folder, named after the prefix's device and inode.
read -r device inode < <(stat -c '%d %i' "$WINEPREFIX")
server="$(printf 'server-%x-%x' "$device" "$inode")"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    # Ends every Windows process of this prefix, and its Wine server.
    wine_stop
    timeout 30 wineserver -w 2>/dev/null || true
    wait 2>/dev/null || true
    for socket in /tmp/wine-*/"$server"; do
        if [ -d "$socket" ]; then
            rm -rf "$socket"
            rmdir "$(dirname "$socket")" 2>/dev/null || true
        fi
    done
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "msi_test: FAILED: $*" >&2
    exit 1
}
[ -x "$rbsim" ] || fail "build rbsim first (scripts/build.sh plain rbsim)"
[ -f "$probe_exe" ] || fail "build the Windows tests first (scripts/build.sh windows)"

# Every Windows program here ends by itself; the bound only stops one that hangs.
wine_() {
    timeout 300 wine "$@" </dev/null
}

# The installers: the current version's as it ships, and one of a lower version.
"$root/scripts/package-windows.sh" >"$work/package.log" 2>&1 ||
    fail "package-windows.sh: $(cat "$work/package.log")"
header="$root/build-win/generated/rbfinder_version.h"
define() {
    sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$header"
}
current="$(define RBFINDER_VERSION_STRING)"
product="$(define RBFINDER_PRODUCT_NAME)"
homepage="$(define RBFINDER_HOMEPAGE_URL)"
IFS=. read -r major minor patch <<<"$current"
if [ "$patch" -gt 0 ]; then
    lower="$major.$minor.$((patch - 1))"
elif [ "$minor" -gt 0 ]; then
    lower="$major.$((minor - 1)).0"
else
    lower="$((major - 1)).0.0"
fi
stage="$root/build-win/rb-device-finder-$current-windows-x64"
current_msi="$root/build-win/rb-device-finder-$current-x64.msi"
lower_msi="$work/rb-device-finder-$lower-x64.msi"
"$root/packaging/windows/build-msi.sh" "$stage" "$lower_msi" "$lower" >/dev/null

started=$SECONDS
wine_start
echo "msi_test: a fresh Wine prefix in $((SECONDS - started)) s"
started=$SECONDS

install_dir="$WINEPREFIX/drive_c/Program Files/$product"
environment='HKLM\System\CurrentControlSet\Control\Session Manager\Environment'
uninstall='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall'
# A value of a registry key, as `reg query` prints it: NAME, its type, the text.
reg_value() {
    wine_ reg query "$1" /v "$2" /reg:64 2>/dev/null | tr -d '\r' |
        sed -n "s/^    $2    REG_[A-Z_]*    //p"
}
# The version of each "Apps & features" entry of the product, one a line.
entries() {
    wine_ reg query "$uninstall" /s /reg:64 | tr -d '\r' | awk -v name="$product" '
        function flush() { if (shown == name) print version; shown = version = "" }
        /^HKEY/ { flush() }
        sub(/^    DisplayName    REG_SZ    /, "") { shown = $0 }
        sub(/^    DisplayVersion    REG_SZ    /, "") { version = $0 }
        END { flush() }'
}
shortcuts() {
    find "$WINEPREFIX/drive_c" -name "$product.lnk"
}
# Runs msiexec quietly with a log, waiting for its end, and fails unless its exit status
# is WANT: msiexec_ WANT ARGUMENT...
msiexec_() {
    local want="$1" status=0
    shift
    wine_ msiexec "$@" /qn /l*v 'C:\msiexec.log' || status=$?
    [ "$status" = "$want" ] || fail "msiexec $*: status $status, not $want;" \
        "its log ends: $(tail -n 5 "$WINEPREFIX/drive_c/msiexec.log" 2>/dev/null | tr -d '\r')"
}
msi() {
    winepath -w "$1"
}
# Windows Installer's packed form of a GUID: the first three groups reversed, then each
# byte's two hex digits swapped.
pack() {
    local hex="${1//[\{\}-]/}" packed="" i
    for i in 7 6 5 4 3 2 1 0 11 10 9 8 15 14 13 12; do packed+="${hex:i:1}"; done
    for ((i = 16; i < 32; i += 2)); do packed+="${hex:i+1:1}${hex:i:1}"; done
    echo "$packed"
}
# Whether the Windows path names a copy of the program's icon.
is_program_icon() {
    [ -n "$1" ] && cmp -s "$root/resources/main.ico" "$(winepath -u "$1")"
}
# What an install of VERSION leaves: the programs as packed, one shortcut with the
# program's icon, one entry of that version with the icon and the home page as help link,
# and the install folder once on the PATH.
check_installed() {
    local version="$1" file link icon
    for file in rb-device-finder.exe rbfind.exe rbfinder-info.exe README.txt; do
        cmp -s "$stage/$file" "$install_dir/$file" || fail "$file not installed as packed"
    done
    [ "$(shortcuts | wc -l)" = 1 ] || fail "shortcuts: $(shortcuts)"
    # The link's target is a list of shell items; its icon a path of its own.
    link="$(strings -el "$(shortcuts)")"
    grep -qx "rb-device-finder.exe" <<<"$link" || fail "the shortcut's target: $link"
    icon="$(grep -o 'C:\\[^ ]*\.ico$' <<<"$link" || true)"
    is_program_icon "$icon" || fail "the shortcut's icon is not the program's: $link"
    [ "$(entries)" = "$version" ] || fail "entries after installing $version: $(entries)"
    [ "$(reg_value "$uninstall\\$(product_code "$version")" HelpLink)" = "$homepage" ] ||
        fail "no help link"
    # "Apps & features" takes the icon from the product's registration.
    icon="$(reg_value "HKLM\\Software\\Classes\\Installer\\Products\\$(pack "$(product_code "$version")")" \
        ProductIcon)"
    is_program_icon "$icon" || fail "the product's icon is not the program's: '$icon'"
    [ "$(reg_value "$environment" PATH)" = "C:\\Program Files\\$product\\;$path_before" ] ||
        fail "PATH after installing $version: $(reg_value "$environment" PATH)"
}
# A property of an MSI file.
msi_property() {
    msiinfo export "$1" Property | tr -d '\r' | sed -n "s/^$2\t//p"
}
product_code() {
    if [ "$1" = "$current" ]; then
        msi_property "$current_msi" ProductCode
    else
        msi_property "$lower_msi" ProductCode
    fi
}

path_before="$(reg_value "$environment" PATH)"
[ -n "$path_before" ] || fail "no system PATH in the fresh prefix"

msiexec_ 0 /i "$(msi "$lower_msi")"
check_installed "$lower"
echo "msi_test: $lower installed: files, shortcut, entry and PATH"

msiexec_ 0 /i "$(msi "$current_msi")"
check_installed "$current"
echo "msi_test: $lower upgraded to $current in place: one entry, one PATH entry"

msiexec_ 0 /i "$(msi "$current_msi")"
check_installed "$current"
echo "msi_test: installing $current again changed nothing"

# A repair puts back what went missing (Wine's msiexec has no /f for an installed
# product; the properties behind it do the same).
rm "$install_dir/rbfinder-info.exe"
msiexec_ 0 /i "$(msi "$current_msi")" REINSTALL=ALL REINSTALLMODE=omus
check_installed "$current"
echo "msi_test: a repair put back a deleted program and changed nothing else"

# A downgrade stops at the launch conditions (1603, "fatal error during installation").
msiexec_ $((1603 & 255)) /i "$(msi "$lower_msi")"
check_installed "$current"
echo "msi_test: installing $lower over $current was refused"

version="$(wine_ cmd /c rbfind --version | tr -d '\r')"
[ "$version" = "rbfind $current" ] || fail "rbfind --version from a command prompt: '$version'"
echo "msi_test: a command prompt finds rbfind.exe on the PATH: $version"

# The installed dialog against rbsim lists the instrument (the first search runs when the
# window opens; the bound allows two more rounds of 10 s).
rm -f "$work/rbsim.out"
mkfifo "$work/rbsim.out"
"$rbsim" --serial RB0042 --quiet >"$work/rbsim.out" 2>&1 &
pids+=($!)
exec 3<"$work/rbsim.out"
IFS= read -r -t 60 line <&3 || true
cat <&3 >>"$work/rbsim.log" &
exec 3<&-
[[ "$line" == "rbsim listening"* ]] || fail "rbsim did not start: $line"
timeout 300 wine "$install_dir/rb-device-finder.exe" >"$work/finder.log" 2>&1 </dev/null &
finder=$!
pids+=("$finder")
probe() { wine_ "$probe_exe" "$@" 2>>"$work/probe.log"; }
probe wait-row "RBLK - RB0042 - 127.0.0.1" 40 ||
    fail "the installed dialog listed no RB0042; rows: $(probe rows || true)"
probe exit
status=0
wait "$finder" || status=$?
[ "$status" = 0 ] || fail "Exit ended the installed dialog with status $status"
echo "msi_test: the installed dialog listed rbsim's instrument and ended with status 0"

msiexec_ 0 /x "$(msi "$current_msi")"
[ ! -e "$install_dir" ] || fail "left in Program Files: $(ls -A "$install_dir")"
[ -z "$(shortcuts)" ] || fail "shortcut left: $(shortcuts)"
[ -z "$(entries)" ] || fail "entry left: $(entries)"
[ "$(reg_value "$environment" PATH)" = "$path_before" ] ||
    fail "PATH after removal: $(reg_value "$environment" PATH)"
# No key or value anywhere names the product or its codes, also in the packed form that
# Windows Installer files its products under.
wine_ regedit /E 'C:\registry.reg'
iconv -f UTF-16 -t UTF-8 "$WINEPREFIX/drive_c/registry.reg" >"$work/registry.txt"
grep -qF 'Session Manager\Environment]' "$work/registry.txt" || fail "the registry was not exported"
for code in "$(product_code "$lower")" "$(product_code "$current")" \
    "$(msi_property "$current_msi" UpgradeCode)"; do
    for form in "${code//[\{\}]/}" "$(pack "$code")"; do
        ! grep -qiF "$form" "$work/registry.txt" ||
            fail "registry after removal: $(grep -iF "$form" "$work/registry.txt" | head -5)"
    done
done
! grep -qiF "$product" "$work/registry.txt" ||
    fail "registry after removal: $(grep -iF "$product" "$work/registry.txt" | head -5)"
echo "msi_test: removal left no file, shortcut, registry entry or PATH entry"
echo "msi_test: passed (install, upgrade, repair, refusal, runs and removal in $((SECONDS - started)) s)"
