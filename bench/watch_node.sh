#!/usr/bin/env bash
# Figures of a node watched through its socket; takes the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout 180 /usr/bin/python3 "$here/watch_node.py" "${1:-build-bench}" "${@:2}"
