#!/bin/sh
# The worker's fault matrix (tests/worker/tst_WorkerFaults: real dpkg and
# apt-get, a local repository) as root, holding the shared dpkg lock of the
# tests; prints one line per fault: outcome, message, time to recover.
#   bench/faults/run.sh [build-dir]
set -eu
BUILD=$(realpath "${1:-build}")
cmake --build "$BUILD" --target tst_WorkerFaults >/dev/null
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
status=0
(cd "$WORK" && SWC_FAULTS_TABLE="$WORK/table" flock /tmp/swc-dpkg.lock \
  "$BUILD/tests/worker/tst_WorkerFaults" >"$WORK/log" 2>&1) || status=$?
echo "| fault | outcome | message | time to recover | note |"
echo "|---|---|---|---|---|"
[ -f "$WORK/table" ] && awk -F'\t' '{ printf "| %s | %s | %s | %.1f s | %s |\n", $1, $2, $3, $4 / 1000, $5 }' "$WORK/table"
if [ "$status" -ne 0 ]; then
  echo "the fault matrix failed (exit $status):" >&2
  grep -E "^(FAIL|   Loc|QWARN|Totals)" "$WORK/log" >&2 || tail -20 "$WORK/log" >&2
fi
exit "$status"
