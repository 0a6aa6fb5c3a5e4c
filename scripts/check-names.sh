#!/usr/bin/env bash
# Checks the naming rule of .clang-tidy (readability-identifier-naming, nothing else) with
# clang-tidy: check-names.sh [BASE] checks the product's .cpp files changed between BASE
# (default HEAD~20, or the root commit of a shorter history) and the work tree, committed
# or not; a changed header brings in the .cpp files of its folder, which include it, and a
# changed .clang-tidy every file.
# check-names.sh --all checks every product file. Tests, fuzzers, benchmarks and the
# Windows-only files are not checked. Prints one line per finding and exits 1 on any.
# Uses the compilation database of build-names/, a configuration of its own without
# batches.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${CHECK_NAMES_JOBS:-2}"

all=false
base=""
case "${1:-}" in
    --all) all=true ;;
    -h | --help)
        sed -n '2,10s/^# \{0,1\}//p' "${BASH_SOURCE[0]}"
        exit 0
        ;;
    -*) echo "usage: check-names.sh [BASE | --all]" >&2; exit 2 ;;
    *) base="${1:-}" ;;
esac

if ! command -v clang-tidy >/dev/null; then
    echo "check-names: clang-tidy is missing; scripts/install-deps.sh installs it" >&2
    exit 2
fi
# A compilation database of its own, file by file: the builds compile their sources in
# batches (cmake/UnityBuild.cmake), whose entries name no product file. Configuring is
# enough: nothing is built.
names_build="$root/build-names"
cmake -S "$root" -B "$names_build" -G Ninja -DRBFINDER_UNITY_BUILD=OFF \
    -DRBFINDER_BUILD_BENCH=OFF >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The product's entries of the compilation database, without precompiled-header flags
# (clang cannot read gcc's .gch files), and the list of their files relative to the root.
python3 - "$root" "$work" <<'EOF'
import json, os, shlex, sys

root, work = sys.argv[1], sys.argv[2]
products = ("app/", "cli/", "cmdline/", "discovery/", "finder/", "kvThread/", "net/",
            "protocol/", "tools/")
with open(os.path.join(root, "build-names", "compile_commands.json")) as f:
    entries = json.load(f)
kept, files = [], []
for entry in entries:
    path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
    relative = os.path.relpath(path, root)
    if not relative.startswith(products) or relative.startswith("app/win32/"):
        continue
    args = entry.get("arguments") or shlex.split(entry["command"])
    cleaned, skip = [], False
    for i, arg in enumerate(args):
        if skip:
            skip = False
        elif arg == "-include" and i + 1 < len(args) and "cmake_pch" in args[i + 1]:
            skip = True
        elif arg == "-Xclang":
            skip = True
        elif arg == "-Winvalid-pch" or ("cmake_pch" in arg and arg.startswith("-include")):
            pass
        else:
            cleaned.append(arg)
    kept.append({"directory": entry["directory"], "file": path, "arguments": cleaned})
    files.append(relative)
with open(os.path.join(work, "compile_commands.json"), "w") as f:
    json.dump(kept, f)
with open(os.path.join(work, "product-files"), "w") as f:
    f.write("".join(sorted(set(name + "\n" for name in files))))
EOF

if $all; then
    cp "$work/product-files" "$work/selected"
else
    if [ -z "$base" ]; then
        base="$(git rev-parse -q --verify 'HEAD~20^{commit}' ||
            git rev-list --max-parents=0 HEAD | tail -n 1)"
    fi
    git rev-parse -q --verify "$base^{commit}" >/dev/null ||
        { echo "check-names: no commit $base" >&2; exit 2; }
    # Committed since BASE, staged, unstaged and untracked.
    { git diff --name-only "$base" --; git ls-files --others --exclude-standard; } |
        sort -u >"$work/changed"
    python3 - "$work" <<'EOF'
import os, sys

work = sys.argv[1]
products = open(os.path.join(work, "product-files")).read().split()
selected = set()
for name in open(os.path.join(work, "changed")).read().split():
    if name == ".clang-tidy":
        # A changed rule holds for every file.
        selected.update(products)
    elif name in products:
        selected.add(name)
    elif name.endswith(".h") or name.startswith("kvThread/src/main/include/"):
        # The .cpp files below the header's folder, or below the nearest parent folder
        # that has any.
        folder = os.path.dirname(name)
        while True:
            below = [p for p in products if p.startswith(folder + "/")] if folder else []
            if below or not folder:
                selected.update(below)
                break
            folder = os.path.dirname(folder)
with open(os.path.join(work, "selected"), "w") as f:
    f.write("".join(name + "\n" for name in sorted(selected)))
EOF
fi

count="$(wc -l <"$work/selected")"
if [ "$count" -eq 0 ]; then
    echo "check-names: no changed product file since ${base}"
    exit 0
fi
echo "check-names: checking $count file(s) with clang-tidy"

# One output file per source file, so that parallel runs do not mix their lines. Compiler
# warnings are off: only the naming rule is wanted, and clang's differ from gcc's.
mkdir "$work/out"
# shellcheck disable=SC2016 # the inner script expands its own arguments
tr '\n' '\0' <"$work/selected" | xargs -0 -P "$jobs" -n 1 bash -c '
    out="$1/out/$(printf %s "$2" | tr / %)"
    if clang-tidy -p "$1" --quiet --checks="-*,readability-identifier-naming" \
        --extra-arg=-Wno-everything "$2" >"$out" 2>&1; then
        echo 0 >"$out.rc"
    else
        echo $? >"$out.rc"
    fi' check-names "$work"

# Findings: "file:line:column: message [check]", root-relative, each once even when a
# header is reached through several files.
failed=false
: >"$work/findings"
while IFS= read -r name; do
    out="$work/out/$(printf %s "$name" | tr / %)"
    found="$(grep -E '^[^ ].*:[0-9]+:[0-9]+: (warning|error): ' "$out" || true)"
    if [ -n "$found" ]; then
        printf '%s\n' "$found" >>"$work/findings"
    elif [ "$(cat "$out.rc")" != 0 ]; then
        echo "$name: clang-tidy failed:" >>"$work/findings"
        sed 's/^/    /' "$out" >>"$work/findings"
        failed=true
    fi
done <"$work/selected"
if [ -s "$work/findings" ]; then
    sed -e "s|^$root/||" -e 's/ \[readability-identifier-naming,-warnings-as-errors\]$/ [readability-identifier-naming]/' \
        "$work/findings" | awk '!seen[$0]++'
    failed=true
fi
if $failed; then
    echo "check-names: names that break the rule in .clang-tidy (or clang-tidy failed)" >&2
    exit 1
fi
echo "check-names: $count file(s) follow the naming rule"
