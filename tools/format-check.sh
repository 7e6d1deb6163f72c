#!/usr/bin/env bash
# Fails when a tracked C++ file is not laid out as .clang-format says. The files come from
# git, so a file is found wherever it has moved.   usage: bash tools/format-check.sh [JOBS]
set -euo pipefail
jobs=${1:-2}
cd "$(dirname "$0")/.."
git ls-files -z -- '*.cpp' '*.h' >/dev/null  # not a git checkout: fail here, not in xargs
git ls-files -z -- '*.cpp' '*.h' | xargs -0 -r -n 16 -P "$jobs" clang-format --dry-run -Werror
