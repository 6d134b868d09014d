#!/usr/bin/env bash
# `hosts` and `-o json hosts` of one build, or of two side by side, at ITEMS
# hosts of each kind (uniform, varied, distinct; KINDS picks others, fresh
# among them) from one paging-server:
#   bench/wall.sh ITEMS ROUNDS CORVCLI [BASE_CORVCLI]
# First the size of what each list prints and, given two builds, whether the
# two print the same (standard output, standard error and exit status); then
# ROUNDS alternating rounds of single runs (curl fetching the same pages,
# then each build's lists), each run's wall time to the microsecond and its
# peak RSS by GNU time. For each run: the mean and the fastest of its wall
# times and its peak RSS; for each list its time over curl's in the same
# round (the middle of the rounds, the lowest and the highest) and the ratio
# of the means; for each list of the varied and distinct pages its time per
# byte over the uniform pages' in each round (the kinds run seconds apart, so
# a slow spell of the host mostly falls on all): the middle, the lowest and
# the highest.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
if [ $# -ne 3 ] && [ $# -ne 4 ]; then
  echo "usage: bench/wall.sh ITEMS ROUNDS CORVCLI [BASE_CORVCLI]" >&2
  exit 2
fi
items="$1" rounds="$2"
new="$(realpath "$3")" base=""
builds="new"
[ $# -eq 3 ] || { base="$(realpath "$4")" && builds="new base"; }
cd "$(dirname "$0")/.."
source bench/paging_common.sh
start_work
start_server "$items" 2>/dev/null

export CORVCLI_SERVER
sizes=""
for kind in $kinds; do
  CORVCLI_SERVER="$(server_of "$kind")"
  for args in "hosts" "-o json hosts"; do
    # shellcheck disable=SC2086
    echo "$kind $args prints $("$new" $args | wc -c) bytes"
    [ -z "$base" ] || echo "$kind $args, the two builds: $(same_output "$new" "$base" "$args" || true)"
  done
  sizes="$sizes $kind=$(received "$work/$kind.conf")"
  echo "$kind: ${sizes##*=} bytes received"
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
  for kind in $kinds; do
    CORVCLI_SERVER="$(server_of "$kind")"
    timed "curl_$kind" curl -s -K "$work/$kind.conf"
    for build in $builds; do
      cli="$new"
      [ "$build" = new ] || cli="$base"
      timed "${build}_hosts_$kind" "$cli" hosts
      timed "${build}_json_$kind" "$cli" -o json hosts
    done
  done
done | awk -v sizes="$sizes" '
  BEGIN {
    split(sizes, pairs, " ")
    for (i in pairs) { split(pairs[i], kv, "="); bytes[kv[1]] = kv[2] }
  }
  NF == 4 && $2 ~ /_/ {
    k = $2
    n[k]++; sum[k] += $3; if (!(k in low) || $3 < low[k]) low[k] = $3; if ($4 > rss[k]) rss[k] = $4
    time[$1, k] = $3
  }
  # The middle, lowest and highest of the m values in v (sorted here).
  function spread(v, m,   i, j, t) {
    for (i = 2; i <= m; i++) for (j = i; j > 1 && v[j - 1] > v[j]; j--) { t = v[j]; v[j] = v[j - 1]; v[j - 1] = t }
    return sprintf("middle %.2f, lowest %.2f, highest %.2f", v[int((m + 1) / 2)], v[1], v[m])
  }
  END {
    for (k in n) printf "%-22s mean %.3f s  fastest %.3f s  peak RSS %.1f MiB\n", k, sum[k] / n[k], low[k], rss[k] / 1024
    for (k in n) {
      if (k ~ /^curl_/) continue
      kind = k; sub(/.*_/, "", kind)
      delete v
      for (round = 1; round <= n[k]; round++) v[round] = time[round, k] / time[round, "curl_" kind]
      printf "%-22s over curl: %s; of the means %.2f\n", k, spread(v, n[k]), sum[k] / sum["curl_" kind]
      if (kind == "uniform" || !(("curl_uniform") in n)) continue
      uniform = k; sub(/_[a-z]*$/, "_uniform", uniform)
      delete v
      for (round = 1; round <= n[k]; round++)
        v[round] = time[round, k] / time[round, uniform] * bytes["uniform"] / bytes[kind]
      printf "%-22s per byte over uniform: %s\n", k, spread(v, n[k])
    }
  }' |
  sort
