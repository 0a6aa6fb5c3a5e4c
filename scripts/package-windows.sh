#!/usr/bin/env bash
# Makes the Windows downloads in build-win/ from the stripped, statically linked programs
# (the dialog rb-device-finder.exe, rbfind.exe and rbfinder-info.exe) and a short README:
#   rb-device-finder-VERSION-windows-x64.zip  the programs to unpack and run anywhere;
#   rb-device-finder-VERSION-x64.msi          the installer (packaging/windows/build-msi.sh).
# Fails when a program would need a DLL that Windows does not bring.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/install-deps.sh" windows
"$root/scripts/build.sh" windows rb-device-finder rbfind rbfinder-info
version="$(sed -n 's/^#define RBFINDER_VERSION_STRING "\(.*\)"$/\1/p' \
    "$root/build-win/generated/rbfinder_version.h")"
[ -n "$version" ] || { echo "package-windows: no version in rbfinder_version.h" >&2; exit 1; }
name="rb-device-finder-$version-windows-x64"
stage="$root/build-win/$name"
msi="$root/build-win/rb-device-finder-$version-x64.msi"
rm -rf "$stage" "$stage.zip" "$msi"
mkdir -p "$stage"
x86_64-w64-mingw32-strip -o "$stage/rb-device-finder.exe" \
    "$root/build-win/app/win32/rb-device-finder.exe"
x86_64-w64-mingw32-strip -o "$stage/rbfind.exe" "$root/build-win/cli/rbfind.exe"
x86_64-w64-mingw32-strip -o "$stage/rbfinder-info.exe" "$root/build-win/cli/rbfinder-info.exe"

# Only the system's own DLLs: everything else is linked in.
system_dlls='^(advapi32|bcrypt|gdi32|iphlpapi|kernel32|msvcrt|mswsock|ole32|oleaut32|shell32|user32|ws2_32)\.dll$'
for exe in "$stage"/*.exe; do
    dlls="$(x86_64-w64-mingw32-objdump -p "$exe" | sed -n 's/^\tDLL Name: //p')"
    [ -n "$dlls" ] || { echo "package-windows: no imports read from $exe" >&2; exit 1; }
    for dll in $dlls; do
        if ! echo "$dll" | tr '[:upper:]' '[:lower:]' | grep -Eq "$system_dlls"; then
            echo "package-windows: $(basename "$exe") needs $dll" >&2
            exit 1
        fi
    done
done

sed 's/$/\r/' "$root/packaging/windows/README.txt" >"$stage/README.txt"
(cd "$root/build-win" && zip -q -r -X "$name.zip" "$name")
"$root/packaging/windows/build-msi.sh" "$stage" "$msi" >/dev/null
echo "package-windows: $stage.zip ($(stat -c %s "$stage.zip") bytes)"
echo "package-windows: $msi ($(stat -c %s "$msi") bytes)"
