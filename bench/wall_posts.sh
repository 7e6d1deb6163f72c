#!/usr/bin/env bash
# The one-liners door's posts on its shared wall; takes the build directory.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exec timeout 600 /usr/bin/python3 "$here/wall_posts.py" "${1:-build-bench}" "${@:2}"
