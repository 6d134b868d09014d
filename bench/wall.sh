#!/usr/bin/env bash
# `hosts` and `-o json hosts` of two builds at ITEMS hosts of each kind,
# uniform and varied, from one paging-server:
#   bench/wall.sh ITEMS ROUNDS NEW_CORVCLI BASE_CORVCLI
# First whether the two print the same (standard output, standard error and
# exit status) for each list, then ROUNDS alternating rounds of single runs
# (curl fetching the same pages, then each build's lists), each run's wall
# time to the microsecond and its peak RSS by GNU time: for each the mean
# and the fastest of its wall times and its peak RSS;
# then for each build and list the varied pages' time per byte over the
# uniform pages' in each round (the two kinds run seconds apart, so a slow
# spell of the host mostly falls on both): the middle of the rounds, the
# lowest and the highest.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
if [ $# -ne 4 ]; then
  echo "usage: bench/wall.sh ITEMS ROUNDS NEW_CORVCLI BASE_CORVCLI" >&2
  exit 2
fi
items="$1" rounds="$2"
new="$(realpath "$3")" base="$(realpath "$4")"
cd "$(dirname "$0")/.."
source bench/paging_common.sh
start_work
start_server "$items" 2>/dev/null

export CORVCLI_SERVER
declare -A bytes
for kind in uniform varied; do
  CORVCLI_SERVER="$(server_of "$kind")"
  for args in "hosts" "-o json hosts"; do
    status="$(same_output "$new" "$base" "$args")" || true
    echo "$kind $args, the two builds: $status"
  done
  bytes[$kind]="$(received "$work/$kind.conf")"
  echo "$kind: ${bytes[$kind]} bytes"
done

# Runs the rest of the arguments, its output to /dev/null, and prints the
# round, the name $1, the wall time in seconds and the peak RSS in KiB.
# GNU time's own wall time counts hundredths only.
timed() {
  local name="$1" from to
  shift
  from="$EPOCHREALTIME"
  /usr/bin/time -f "%M" -o "$work/rss" "$@" >/dev/null
  to="$EPOCHREALTIME"
  local us=$((${to//[.,]/} - ${from//[.,]/}))
  printf '%s %s %d.%06d %s\n' "$round" "$name" $((us / 1000000)) $((us % 1000000)) "$(cat "$work/rss")"
}

for round in $(seq "$rounds"); do
  for kind in uniform varied; do
    CORVCLI_SERVER="$(server_of "$kind")"
    timed "curl_$kind" curl -s -K "$work/$kind.conf"
    for build in new base; do
      cli="$new"
      [ "$build" = new ] || cli="$base"
      timed "${build}_hosts_$kind" "$cli" hosts
      timed "${build}_json_$kind" "$cli" -o json hosts
    done
  done
done | awk -v uniform_bytes="${bytes[uniform]}" -v varied_bytes="${bytes[varied]}" '
  NF == 4 && $2 ~ /_/ {
    k = $2
    n[k]++; sum[k] += $3; if (!(k in low) || $3 < low[k]) low[k] = $3; if ($4 > rss[k]) rss[k] = $4
    time[$1, k] = $3
  }
  END {
    for (k in n) printf "%-18s mean %.3f s  fastest %.3f s  peak RSS %.1f MiB\n", k, sum[k] / n[k], low[k], rss[k] / 1024
    for (k in n) {
      if (k !~ /_varied$/) continue
      uniform = k; sub(/_varied$/, "_uniform", uniform)
      m = 0
      for (round = 1; round <= n[k]; round++) {
        r = time[round, k] / time[round, uniform] * uniform_bytes / varied_bytes
        # The ratios of the rounds, kept sorted as they come.
        for (i = ++m; i > 1 && ratio[i - 1] > r; i--) ratio[i] = ratio[i - 1]
        ratio[i] = r
      }
      name = k; sub(/_varied$/, "", name)
      printf "%-18s varied / uniform per byte: middle %.2f, lowest %.2f, highest %.2f\n", name, ratio[int((m + 1) / 2)], ratio[1], ratio[m]
    }
  }' |
  sort
