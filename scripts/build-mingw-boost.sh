#!/usr/bin/env bash
# Builds the Boost libraries the Windows exe links (Log, Thread, Locale, System and what
# they need: Filesystem, Atomic, Chrono) for MinGW-w64 from Debian's own boost1.74 source
# package, once per machine. Log is built without its settings parsers (the separate
# log_setup library, which nothing here links, and the Regex it alone needs). The result
# lives outside the repository, keyed by the source package's version and by the set
# below; a second run only prints where it is. Prints the prefix on the last line of
# standard output.
#   RBFINDER_CACHE  cache folder (default ~/.cache/rbfinder)
set -euo pipefail

cache="${RBFINDER_CACHE:-$HOME/.cache/rbfinder}"
sudo=""
if [ "$(id -u)" -ne 0 ]; then
    sudo="sudo"
fi

# The sources come from the same suite as the installed system.
if ! apt-cache showsrc boost1.74 >/dev/null 2>&1 || [ -z "$(apt-cache showsrc boost1.74 2>/dev/null)" ]; then
    suite="$(. /etc/os-release && echo "$VERSION_CODENAME")"
    echo "build-mingw-boost: adding a deb-src entry for $suite" >&2
    printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: %s %s-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
        "$suite" "$suite" | $sudo tee /etc/apt/sources.list.d/rbfinder-deb-src.sources >/dev/null
    $sudo apt-get update -qq >&2
fi
version="$(apt-cache showsrc boost1.74 | sed -n 's/^Version: //p' | sort -V | tail -1)"
# Raised whenever the libraries or their options change, so that an older build in the
# cache is not taken for this one.
build_set=2
prefix="$cache/mingw-boost-$version-set$build_set"

if [ -f "$prefix/.complete" ]; then
    echo "build-mingw-boost: cached in $prefix" >&2
    echo "$prefix"
    exit 0
fi

started=$SECONDS
for package in bison dpkg-dev g++-mingw-w64-x86-64-posix; do
    if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed'; then
        DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "$package" >&2
    fi
done

work="$cache/mingw-boost-work"
rm -rf "$work" "$prefix"
mkdir -p "$work"
cd "$work"
echo "build-mingw-boost: fetching boost1.74 $version" >&2
apt-get source -qq boost1.74="$version" >/dev/null
source_dir="$(find . -maxdepth 1 -type d -name 'boost1.74-*' | head -1)"
if [ -z "$source_dir" ]; then
    echo "build-mingw-boost: apt-get source left no boost1.74 folder in $work" >&2
    exit 1
fi
cd "$source_dir"

# Only Log itself is installed, not log_setup: the install target then neither builds
# nor needs it.
sed -i 's/^boost-install boost_log boost_log_setup ;$/boost-install boost_log ;/' \
    libs/log/build/Jamfile.v2
if ! grep -q '^boost-install boost_log ;$' libs/log/build/Jamfile.v2; then
    echo "build-mingw-boost: could not leave log_setup out of Boost.Log's build" >&2
    exit 1
fi
# Debian's repacked tree lacks the b2 engine's generated grammar.
(cd tools/build/src/engine && bison -y -d -o jamgram.cpp jamgram.y)
./bootstrap.sh >/dev/null

cat > "$work/user-config.jam" <<'JAM'
using gcc : mingw : x86_64-w64-mingw32-g++-posix ;
JAM
jobs="$(nproc)"
echo "build-mingw-boost: building with $jobs jobs" >&2
./b2 -q -j"$jobs" --user-config="$work/user-config.jam" --prefix="$prefix" \
    toolset=gcc-mingw target-os=windows threadapi=win32 link=static runtime-link=static \
    variant=release address-model=64 cxxflags=-std=c++17 \
    define=BOOST_LOG_WITHOUT_SETTINGS_PARSERS \
    --with-log --with-thread --with-locale --with-system --with-filesystem \
    --with-atomic --with-chrono \
    install >"$work/b2.log" 2>&1 || { tail -40 "$work/b2.log" >&2; exit 1; }

cd /
rm -rf "$work"
touch "$prefix/.complete"
echo "build-mingw-boost: built in $((SECONDS - started)) s into $prefix" >&2
echo "$prefix"
