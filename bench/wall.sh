#!/usr/bin/env bash
# `hosts` and `-o json hosts` of two builds at ITEMS hosts of each kind,
# uniform and varied, from one paging-server:
#   bench/wall.sh ITEMS ROUNDS NEW_CORVCLI BASE_CORVCLI
# First whether the two print the same (standard output, standard error and
# exit status) for each list, then ROUNDS alternating rounds of single runs
# (curl fetching the same pages, then each build's lists), timed by GNU
# time: for each the mean and the fastest of its wall times and its peak RSS.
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
for kind in uniform varied; do
  CORVCLI_SERVER="$(server_of "$kind")"
  for args in "hosts" "-o json hosts"; do
    status="$(same_output "$new" "$base" "$args")" || true
    echo "$kind $args, the two builds: $status"
  done
  echo "$kind: $(curl -s -K "$work/$kind.conf" -o /dev/null -w '%{size_download}\n' |
    awk '{s += $1} END {print s}') bytes"
done

for _ in $(seq "$rounds"); do
  for kind in uniform varied; do
    CORVCLI_SERVER="$(server_of "$kind")"
    /usr/bin/time -f "curl_$kind %e %M" curl -s -K "$work/$kind.conf" -o /dev/null
    for build in new base; do
      cli="$new"
      [ "$build" = new ] || cli="$base"
      /usr/bin/time -f "${build}_hosts_$kind %e %M" "$cli" hosts >/dev/null
      /usr/bin/time -f "${build}_json_$kind %e %M" "$cli" -o json hosts >/dev/null
    done
  done
done 2>&1 | awk '
  NF == 3 && $1 ~ /_/ { n[$1]++; sum[$1] += $2; if (!($1 in low) || $2 < low[$1]) low[$1] = $2; if ($3 > rss[$1]) rss[$1] = $3 }
  END { for (k in n) printf "%-18s mean %.3f s  fastest %.3f s  peak RSS %.1f MiB\n", k, sum[k] / n[k], low[k], rss[k] / 1024 }' |
  sort
