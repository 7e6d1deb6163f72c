#!/usr/bin/env bash
# Fails with one clear line when a directory an install writes cannot be written:
# the directory itself, or the nearest one above it that exists, since the install makes
# the rest.   usage: bash tools/check-writable.sh DIR...
set -u
for target in "$@"; do
    dir=$target
    while [ ! -e "$dir" ] && [ "$dir" != / ]; do dir=$(dirname "$dir"); done
    if [ ! -d "$dir" ]; then
        echo "cannot install into $target: $dir is no directory" >&2
        exit 1
    fi
    if [ ! -w "$dir" ]; then
        echo "cannot install into $target: no write access to $dir" >&2
        echo "run it as root (sudo make install), or choose a PREFIX of your own, e.g. PREFIX=\$HOME/.local" >&2
        exit 1
    fi
done
