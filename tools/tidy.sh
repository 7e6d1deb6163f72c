#!/usr/bin/env bash
# Runs clang-tidy (.clang-tidy) over the tracked sources in src/, in parallel, with the
# compile commands of a configured build; fails on any finding.
# usage: bash tools/tidy.sh BUILD_DIR [JOBS]
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-2}
cd "$(dirname "$0")/.."
if [ ! -f "$build/compile_commands.json" ]; then
  echo "no compile_commands.json in $build: configure it first (make build)" >&2
  exit 1
fi
# Only the findings: not each command line and the count of warnings it kept quiet. A
# colour reset may open such a line: it stays.
quieter() {
  local esc=$'\e'
  sed -E -e "s/^((${esc}\[[0-9;]*m)*)(clang-tidy(-14)? .* -quiet .*|[0-9]+ warnings?( and [0-9]+ errors?)? generated\.)\$/\1/" -e '/^$/d'
}
mapfile -t files < <(git ls-files -- 'src/*.cpp')
if [ ${#files[@]} -eq 0 ]; then
  echo "no tracked sources under src/" >&2
  exit 1
fi
if command -v run-clang-tidy-14 >/dev/null; then
  # It takes patterns: each file's path, its dots escaped, anchored at its end.
  patterns=()
  for f in "${files[@]}"; do patterns+=("/${f//./\\.}\$"); done
  run-clang-tidy-14 -p "$build" -j "$jobs" -quiet "${patterns[@]}" 2>&1 | quieter
else
  printf '%s\0' "${files[@]}" | xargs -0 -n 4 -P "$jobs" clang-tidy -p "$build" --quiet 2>&1 | quieter
fi
