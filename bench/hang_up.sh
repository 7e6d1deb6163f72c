#!/usr/bin/env bash
# Hang-up to exit at each wait; takes the build directory, then hang_up.py options.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout 600 /usr/bin/python3 "$here/hang_up.py" "${1:-build-bench}" "${@:2}"
