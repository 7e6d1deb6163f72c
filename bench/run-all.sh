#!/usr/bin/env bash
# Runs every benchmark built in the given build directory, then the whole-process ones.
set -uo pipefail
build=${1:-build-bench}
here=$(cd "$(dirname "$0")" && pwd)
for src in "$here"/*.cpp; do
  [ -e "$src" ] || continue
  name=$(basename "$src" .cpp)
  if [ -x "$build/$name" ]; then
    echo "== $name"
    "$build/$name"
  fi
done
for script in "$here"/*.sh; do
  [ "$(basename "$script")" = run-all.sh ] && continue
  [ -e "$script" ] || continue
  echo "== $(basename "$script" .sh)"
  bash "$script" "$build"
done
