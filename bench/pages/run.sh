#!/bin/sh
# Page benchmark: the real window on the whole catalogue from this machine's
# APT lists, on a task port of its own (SWCENTER_TASK_PORT).
#   bench/pages/run.sh [build-dir] [repeats]
set -eu
BUILD=$(realpath "${1:-build}")
cmake --build "$BUILD" --target bench_pages >/dev/null
"$BUILD/bench/bench_pages" "${2:-7}"
