#!/usr/bin/env bash
# `hosts`, table and JSON, over 10,000, 100,000 and 1,000,000 hosts in pages
# of 1,000, uniform ones (about 400 bytes each, every one of one shape, values
# repeating in short cycles), varied ones (about 440 bytes, optional members,
# nulls, lists, values drawn at random) and distinct ones (about 310 bytes,
# every table cell drawn at random), each size in one hyperfine run beside
# curl fetching the same pages in sequence on one connection, from one server
# that made every page before it listens; then the peak RSS of each, and the
# size of the table it prints; `agents` beside curl at 100,000. SIZES picks
# other sizes ("10000 100000" for a quick run), KINDS other kinds of hosts
# ("uniform varied", or "fresh": one shape, values drawn as the distinct
# ones' are); BASELINE=DIR adds the corvcli of another build
# (DIR/corvcli) beside ours, in the same runs, and compares what the two
# print (standard output, standard error and exit status) for every list.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
source bench/paging_common.sh
cli="${BUILD_DIR:-build}/corvcli"
start_work

# Sets `runs` to hyperfine's arguments for list $1 of each kind of hosts
# ($2...) by our corvcli and the baseline's.
list_runs() {
  local list="$1" kind base_cli=""
  shift
  runs=()
  [ -z "${BASELINE:-}" ] || base_cli="$(realpath "$BASELINE")/corvcli"
  for kind in "$@"; do
    local env
    env="CORVCLI_SERVER=$(server_of "$kind")"
    runs+=(-n "$list $kind" "$env $cli $list >/dev/null" -n "$list -o json $kind" "$env $cli -o json $list >/dev/null")
    [ -z "$base_cli" ] || runs+=(-n "baseline $list $kind" "$env $base_cli $list >/dev/null"
      -n "baseline $list -o json $kind" "$env $base_cli -o json $list >/dev/null")
  done
}

# What the two builds print for list $1 of hosts of kind $2, compared.
compare_outputs() {
  [ -n "${BASELINE:-}" ] || return 0
  local base_cli args status
  base_cli="$(realpath "$BASELINE")/corvcli"
  export CORVCLI_SERVER
  CORVCLI_SERVER="$(server_of "$2")"
  for args in "$1" "-o json $1"; do
    status="$(same_output "$cli" "$base_cli" "$args")" || true
    echo "output of corvcli $args, $2 hosts, against the baseline's: $status"
  done
}

for items in ${SIZES:-10000 100000 1000000}; do
  start_server "$items"
  curls=()
  for kind in $kinds; do
    echo "== $items $kind hosts: $(received "$work/$kind.conf") bytes of JSON"
    curls+=(-n "curl $kind" "curl -s -K $work/$kind.conf")
  done
  # shellcheck disable=SC2086
  list_runs hosts $kinds
  hyperfine --warmup 2 --runs "${RUNS:-10}" "${curls[@]}" "${runs[@]}"
  for kind in $kinds; do
    for args in "hosts" "-o json hosts"; do
      # shellcheck disable=SC2086
      CORVCLI_SERVER="$(server_of "$kind")" \
        /usr/bin/time -f "peak RSS of corvcli $args, $kind: %M KiB" -o "$work/rss" "$cli" $args >"$work/printed"
      echo "$(cat "$work/rss"), printed $(stat -c %s "$work/printed") bytes"
    done
    compare_outputs hosts "$kind"
  done
done

start_server 100000
sed 's|/api/v1/hosts|/api/v1/agents|' "$work/uniform.conf" >"$work/agents.conf"
echo "== 100000 agents, $(received "$work/agents.conf") bytes of JSON"
list_runs agents uniform
hyperfine --warmup 2 --runs "${RUNS:-10}" -n "curl agents" "curl -s -K $work/agents.conf" "${runs[@]}"
compare_outputs agents uniform
