#!/usr/bin/env bash
# Runs the door as a sysop would for a local logon, on a scratch copy of this example,
# so the committed selection file stays as it is.
#   usage: bash examples/run-local.sh BINARY
set -euo pipefail

if [ $# -lt 1 ]; then
    echo "usage: $0 BINARY" >&2
    exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
example=$(cd "$(dirname "$0")" && pwd)
repo=$(dirname "$example")

mkdir -p "$repo/scratch"
work=$(mktemp -d "$repo/scratch/run-local.XXXXXX")
cp "$example/langdoor.cfg" "$example/languages.txt" "$example/selection.dat" "$work/"
cd "$work"

status=0
"$binary" langdoor.cfg /L || status=$?

echo
echo "Door ended with exit code $status."
echo "Selection file: $work/selection.dat"
echo "Bytes 38-41 (language number, RIP flag; little-endian):"
od -A d -t u1 -j 38 -N 4 selection.dat | head -n 1
language=$(od -A n -t u2 -j 38 -N 2 --endian=little selection.dat | tr -d ' ')
echo "Language number stored: $language"
exit "$status"
