#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy at the root) over the project's own sources in a configured build
# folder; every finding is an error. $1: the build folder; further arguments: the folders to
# check (default: all of them).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build}
shift || true
folders=("$@")
[ ${#folders[@]} -gt 0 ] || folders=(src server tests bench fuzz)
pattern=$(printf '%s|' "${folders[@]}")
pattern="^$(pwd)/(${pattern%|})/"
# Generated sources (moc, rcc) are Qt's, not ours.
files=$(python3 - "$build/compile_commands.json" "$pattern" <<'PY'
import json, re, sys
entries = json.load(open(sys.argv[1]))
keep = re.compile(sys.argv[2])
seen = set()
for e in entries:
    f = e["file"]
    if keep.match(f) and "_autogen" not in f and "/build" not in f and f not in seen:
        seen.add(f)
        print(f)
PY
)
[ -n "$files" ] || { echo "tidy: no sources under ${folders[*]}"; exit 0; }
# shellcheck disable=SC2086
run-clang-tidy -quiet -p "$build" -j "$(nproc)" $files
