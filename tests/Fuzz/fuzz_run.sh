#!/usr/bin/env bash
# fuzz_run.sh HARNESS SEEDS WORK SECONDS [libFuzzer flags...]: fuzzes from a copy of the seeds for a
# bounded time; on a crash prints the input as hex, ready to be kept as a regression case.
set -uo pipefail
harness=$1 seeds=$2 work=$3 seconds=$4
shift 4
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts"
cp "$seeds"/* "$work/corpus/"
"$harness" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
  -artifact_prefix="$work/artifacts/" "$@" "$work/corpus"
status=$?
for input in "$work"/artifacts/*; do
  [ -f "$input" ] || continue
  echo "== $(basename "$input") as hex (keep it in tests/Fuzz/regressions/$(basename "$harness" | sed 's/^fuzz_//')/NAME.hex):"
  od -An -v -tx1 "$input"
done
exit $status
