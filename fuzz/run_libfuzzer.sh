#!/bin/sh
# Runs one libFuzzer harness for a bounded time from the seed corpus.
# Usage: run_libfuzzer.sh FUZZER SEEDS DICTIONARY WORKDIR SECONDS
# New inputs go to WORKDIR/corpus (the seeds in the source tree stay as
# they are); a crashing input is kept as WORKDIR/crash-* and fails the run.
set -eu
fuzzer=$1 seeds=$2 dict=$3 work=$4 seconds=$5
mkdir -p "$work/corpus"
exec "$fuzzer" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
  -dict="$dict" -artifact_prefix="$work/" -print_final_stats=1 \
  "$work/corpus" "$seeds"
