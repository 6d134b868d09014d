#!/usr/bin/env bash
# Alternating in-process rounds of two or more builds' page-read-bench:
#   bench/ab.sh ROUNDS FILTER BENCH...
# Each round runs every BENCH (a page-read-bench binary, one per build) once,
# in turn, on the benchmarks FILTER matches (two repetitions, their median
# kept); then for each binary and benchmark the best and the middle of its
# rounds' medians, and all of them, in the benchmark's unit. Rounds that
# alternate share the host's slow spells, which one run of each cannot.
# CPU=N pins every run to processor N (taskset).
set -euo pipefail
if [ $# -lt 3 ]; then
  echo "usage: bench/ab.sh ROUNDS FILTER BENCH..." >&2
  exit 2
fi
rounds="$1" filter="$2"
shift 2
medians="$(mktemp)"
trap 'rm -f "$medians"' EXIT
pin=()
[ -z "${CPU:-}" ] || pin=(taskset -c "$CPU")
# A first run of each, not kept, for the caches and the pages it reads.
for bench in "$@"; do "$bench" --benchmark_filter="$filter" >/dev/null 2>&1; done
for _ in $(seq "$rounds"); do
  for bench in "$@"; do
    "${pin[@]}" "$bench" --benchmark_filter="$filter" --benchmark_repetitions=2 \
      --benchmark_report_aggregates_only=true 2>/dev/null |
      awk -v bench="$bench" '/_median/ {print bench, $1, $2}' >>"$medians"
  done
done
sort -k1,1 -k2,2 -k3,3n "$medians" | awk '
  { key = $1 " " $2; all[key] = all[key] " " $3; n[key]++ }
  END {
    for (key in all) {
      split(substr(all[key], 2), v, " ")
      printf "%-60s best %7.1f  middle %7.1f  (%s)\n", key, v[1], v[int((n[key] + 1) / 2)], substr(all[key], 2)
    }
  }' | sort -k2
