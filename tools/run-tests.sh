#!/bin/sh
# Installs the dependencies, builds swcenter and swcenter-helperd, and runs
# every test through ctest. Usage: tools/run-tests.sh [build-dir] [ctest args...]
# Runs as root: a test that skips itself (for want of root or anything else)
# counts as failed here (SWC_TESTS_FAIL_ON_SKIP).
set -eu
if [ "$(id -u)" -ne 0 ]; then
  echo "run-tests: must run as root: the apt, helper and script tests need it" >&2
  exit 1
fi
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build}
[ $# -gt 0 ] && shift
"$top/tools/install-deps.sh"
cmake -S "$top" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSWC_TESTS_FAIL_ON_SKIP=ON
cmake --build "$build" -j"$(nproc)"
cd "$build"
# The lock keeps parallel runs on one machine off each other's dpkg.
flock /tmp/swc-dpkg.lock ctest --output-on-failure --no-tests=error "$@"
