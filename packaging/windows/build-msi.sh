#!/usr/bin/env bash
# Builds the Windows installer from rb-device-finder.wxs beside this script:
#   build-msi.sh PROGRAMS OUTPUT.msi [VERSION]
# PROGRAMS holds rb-device-finder.exe, rbfind.exe, rbfinder-info.exe and README.txt, as
# scripts/package-windows.sh stages them. The product's name, maker, version and home page
# come from build-win/generated/rbfinder_version.h, which CMake writes from CMakeLists.txt;
# VERSION replaces the version (the installer test builds an older one to upgrade from).
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/../.." && pwd)"
fail() {
    echo "build-msi: $*" >&2
    exit 1
}
[ $# -ge 2 ] && [ $# -le 3 ] || fail "usage: build-msi.sh PROGRAMS OUTPUT.msi [VERSION]"
programs="$(realpath "$1")"
output="$(realpath -m "$2")"
header="$root/build-win/generated/rbfinder_version.h"
[ -f "$header" ] || fail "no $header: build the Windows programs first"

define() {
    sed -n "s/^#define $1 \"\\(.*\\)\"\$/\\1/p" "$header"
}
version="${3:-$(define RBFINDER_VERSION_STRING)}"
name="$(define RBFINDER_PRODUCT_NAME)"
manufacturer="$(define RBFINDER_MANUFACTURER)"
homepage="$(define RBFINDER_HOMEPAGE_URL)"
[ -n "$name" ] && [ -n "$manufacturer" ] && [ -n "$homepage" ] ||
    fail "the product's name, maker or home page is missing from $header"
# Windows Installer compares the first three fields, at most 255.255.65535.
if ! [[ "$version" =~ ^([0-9]{1,3})\.([0-9]{1,3})\.([0-9]{1,5})$ ]] ||
    [ "${BASH_REMATCH[1]}" -gt 255 ] || [ "${BASH_REMATCH[2]}" -gt 255 ] ||
    [ "${BASH_REMATCH[3]}" -gt 65535 ]; then
    fail "version '$version' is not MAJOR.MINOR.PATCH within 255.255.65535"
fi

# A name-based (version 5) UUID of NAME in the namespace NAMESPACE (RFC 4122): the same
# inputs always give the same UUID.
uuid5() {
    local namespace="${1//-/}" hash
    hash="$({
        printf '%b' "$(sed 's/../\\x&/g' <<<"$namespace")"
        printf '%s' "$2"
    } | sha1sum)"
    # The version in the high nibble of byte 6, the variant in the top two bits of byte 8.
    printf '%s-%s-5%s-%x%s-%s\n' "${hash:0:8}" "${hash:8:4}" "${hash:13:3}" \
        $(((0x${hash:16:1} & 0x3) | 0x8)) "${hash:17:3}" "${hash:20:12}" | tr a-f A-F
}
# One ProductCode per version, derived from the UpgradeCode: installing the same version
# again repairs it in place instead of adding a second entry under "Apps & features", and
# every new version is a new product that replaces the old one.
upgrade_code="$(sed -n 's/.*UpgradeCode="\([0-9A-Fa-f-]\{36\}\)".*/\1/p' "$here/rb-device-finder.wxs")"
[ -n "$upgrade_code" ] || fail "no UpgradeCode in rb-device-finder.wxs"
product_code="$(uuid5 "$upgrade_code" "$version")"

# wixl finds the sources in the folder it runs in.
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
for file in rb-device-finder.exe rbfind.exe rbfinder-info.exe README.txt; do
    [ -f "$programs/$file" ] || fail "no $file in $programs"
    cp "$programs/$file" "$work/"
done
cp "$root/resources/main.ico" "$work/rb-device-finder.ico"
(cd "$work" && wixl --arch x64 -D ProductName="$name" -D Manufacturer="$manufacturer" \
    -D Version="$version" -D HelpLink="$homepage" -D ProductCode="$product_code" \
    -o package.msi "$here/rb-device-finder.wxs")

# The install folder on the system PATH, put there on install and taken out again on
# removal: the Environment table and its two standard actions, which wixl 0.101 cannot
# write from WiX. "=-*": set on install, removed on uninstall, system-wide; ";[~]" keeps
# the value already there, after ours. In front rather than behind: Wine's msiexec takes
# an entry out with the separator after it, so only there does removal give back the
# PATH as it was; the folder's three names shadow no program of Windows.
# shellcheck disable=SC2016 # the backquotes quote SQL names
msibuild "$work/package.msi" \
    -q 'CREATE TABLE `Environment` (`Environment` CHAR(72) NOT NULL,
        `Name` CHAR(255) NOT NULL LOCALIZABLE, `Value` CHAR(255) LOCALIZABLE,
        `Component_` CHAR(72) NOT NULL PRIMARY KEY `Environment`)' \
    -q 'INSERT INTO `Environment` (`Environment`, `Name`, `Value`, `Component_`)
        VALUES ('"'InstallDirOnPath', '=-*Path', '[INSTALLDIR];[~]', 'CommandLineFinder'"')' \
    -q 'INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`)
        VALUES ('"'RemoveEnvironmentStrings', 3300"')' \
    -q 'INSERT INTO `InstallExecuteSequence` (`Action`, `Sequence`)
        VALUES ('"'WriteEnvironmentStrings', 5200"')'
mkdir -p "$(dirname "$output")"
mv "$work/package.msi" "$output"
echo "build-msi: $output ($name $version, ProductCode {$product_code})"
