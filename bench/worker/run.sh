#!/bin/sh
# The worker's install + remove of a local 2 MB package against bare
# apt-get install + apt-get remove, as alternating pairs (as root; holds the
# shared dpkg lock of the tests while it runs).
#   bench/worker/run.sh [build-dir] [pairs=7] [interpreter=/usr/bin/python3] [worker-file]
set -eu
BUILD=$(realpath "${1:-build}")
cmake --build "$BUILD" --target bench_worker_pairs >/dev/null
exec flock /tmp/swc-dpkg.lock "$BUILD/bench/bench_worker_pairs" "${2:-7}" "${3:-/usr/bin/python3}" \
  "${4:-$BUILD/program/apt-get-bash.py}"
