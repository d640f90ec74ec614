#!/bin/sh
# Installs the dependencies, builds swcenter and swcenter-helperd, and runs
# every test through ctest. Usage: tools/run-tests.sh [build-dir] [ctest args...]
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
cd "$build"
ctest --output-on-failure "$@"
