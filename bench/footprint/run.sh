#!/bin/sh
# Memory and start-up of the real program on the whole catalogue from this
# machine's APT lists (as root: the cold starts drop the page cache).
#   bench/footprint/run.sh [build-dir] [footprint.py options]
set -eu
BUILD=$(realpath "${1:-build}")
[ $# -gt 0 ] && shift
cmake --build "$BUILD" --target swcenter stage_program swcenter-catalogue >/dev/null
exec /usr/bin/python3 "$(dirname "$0")/footprint.py" "$BUILD" "$@"
