#!/bin/sh
# Page benchmark: the real window on the whole catalogue from this machine's
# APT lists, on a task port of its own (SWCENTER_TASK_PORT).
#   bench/pages/run.sh [build-dir] [repeats] [catalogue tool arguments ...]
set -eu
BUILD=$(realpath "${1:-build}")
REPEATS=${2:-7}
[ $# -gt 2 ] && shift 2 || set --
cmake --build "$BUILD" --target bench_pages >/dev/null
"$BUILD/bench/bench_pages" "$REPEATS" "$@"
