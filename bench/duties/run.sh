#!/bin/bash
# Main-window duties benchmark: a copy of the staged program directory with
# the catalogue generated from this machine's APT lists and an installed
# table of a few thousand rows (every tenth upgradable).
#   bench/duties/run.sh [build-dir] [idle-seconds=60] [check-repeats=5]
set -eu
BUILD=$(realpath "${1:-build}")
IDLE=${2:-60}
REPEATS=${3:-5}
WORK=$(mktemp -d /tmp/swcenter-bench-duties-XXXXXX)
trap 'rm -rf "$WORK"' EXIT

cp -r "$BUILD/program/." "$WORK/"
mkdir -p "$WORK/data"
"$BUILD/tools/swcenter-catalogue" --from-apt "$WORK" >/dev/null
"$BUILD/bench/bench_store" --prepare "$WORK" 3000
echo "catalogue: $(sqlite3 "$WORK/softwarecenter2.db" 'select count(*) from isoftware') entries," \
     "installed table: $(sqlite3 "$WORK/softwarecenter.db" 'select count(*) from orb_installed_software') rows"

export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
"$BUILD/bench/bench_duties" "$WORK" cachebuild "$REPEATS"
"$BUILD/bench/bench_duties" "$WORK" check "$REPEATS"
"$BUILD/bench/bench_duties" "$WORK" idle "$IDLE"
