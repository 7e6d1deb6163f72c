#!/usr/bin/env bash
# Whole-process figures of the door for a remote caller; takes the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout 120 /usr/bin/python3 "$here/door_remote.py" "${1:-build-bench}" "${@:2}"
