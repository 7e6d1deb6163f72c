#!/usr/bin/env bash
# Many waiting doors on two CPUs; takes the build directory, then many_doors.py options.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout 300 /usr/bin/python3 "$here/many_doors.py" "${1:-build-bench}" "${@:2}"
