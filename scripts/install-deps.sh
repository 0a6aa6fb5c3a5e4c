#!/usr/bin/env bash
# Installs the Debian 12 packages that building and testing need, skipping what is there,
# in one apt-get run: install-deps.sh [GROUP...] with the groups
#   base         building and testing on Linux (the default)
#   windows      the Windows cross build, its installer and its runs under Wine
#   package      what scripts/package.sh needs beside the build
#   screenshots  what the demo's screenshots need
set -euo pipefail

packages=()
for group in "${@:-base}"; do
    case "$group" in
        screenshots) packages+=(xvfb xdotool imagemagick x11-utils) ;;
        windows)
            packages+=(g++-mingw-w64-x86-64-posix binutils-mingw-w64-x86-64 wine wine64 fonts-wine
                xvfb xauth xdotool imagemagick x11-utils bison dpkg-dev zip
                # the installer: wixl builds it, msibuild (msitools) adds what wixl cannot write
                wixl msitools)
            ;;
        package) packages+=(lintian dpkg-dev man-db file appstream) ;;
        base)
            packages+=(
                g++ cmake ninja-build ccache pkg-config clang-format
                # Debian's hardening flags for the plain build, which the package is made of
                dpkg-dev
                # scripts/check-names.sh
                clang-tidy
                libboost-dev libboost-log-dev libboost-thread-dev libboost-locale-dev
                libboost-regex-dev libboost-system-dev
                libgtest-dev libgmock-dev
                # the tests' and the fuzzers' own JSON reader, independent of the product's writer
                nlohmann-json3-dev
                iproute2
                qt6-base-dev
                clang-14 libclang-rt-14-dev
            )
            ;;
        *) echo "usage: install-deps.sh [base|windows|package|screenshots]..." >&2; exit 2 ;;
    esac
done

missing=()
for package in "${packages[@]}"; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$package")
    fi
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi
echo "Installing: ${missing[*]}"
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
