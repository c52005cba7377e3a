#!/usr/bin/env bash
# Runs every benchmark binary of a build folder and prints its figures.
# Usage: scripts/bench.sh BUILD_DIR [--quick]
set -euo pipefail
dir="${1:?build folder}"
quick="${2:-}"
shopt -s nullglob
for b in "$dir"/bench/*_bench; do
  echo "-- $(basename "$b")"
  if [ "$quick" = "--quick" ]; then
    HUB_BENCH_QUICK=1 "$b" --benchmark_min_time=0.05
  else
    "$b"
  fi
done
for s in "$(dirname "$0")"/bench-*.sh; do
  echo "-- $(basename "$s")"
  "$s" "$dir" "$quick"
done
