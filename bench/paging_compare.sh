#!/usr/bin/env bash
# `hosts`, table and JSON, over 10,000, 100,000 and 1,000,000 realistic host
# records (about 400 bytes each) in pages of 1,000, each size in one hyperfine
# run beside curl fetching the same pages in sequence on one connection;
# `agents` beside curl at 100,000; then the peak RSS of each run. SIZES
# picks other sizes ("10000 100000" for a quick run); BASELINE=DIR adds the
# corvcli of another build (DIR/corvcli) beside ours, in the same runs.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
cli="$build_dir/corvcli"
work="$(mktemp -d)"
server=""
trap '[ -z "$server" ] || kill "$server"; rm -rf "$work"' EXIT
export HOME="$work" CORVCLI_TOKEN=cvk_bench

# Starts the server with `items` hosts; sets CORVCLI_SERVER.
start_server() {
  [ -z "$server" ] || kill "$server"
  rm -f "$work/url"
  "$build_dir/bench/paging-server" --items="$1" --write-urls="$work/curl.conf" >"$work/url" &
  server=$!
  # A million hosts take the server some seconds to make.
  while [ ! -s "$work/url" ]; do sleep 0.2; done
  CORVCLI_SERVER="$(cat "$work/url")"
  export CORVCLI_SERVER
}

# Sets `base` to hyperfine's arguments for list $1 by the baseline's corvcli.
base_runs() {
  base=()
  [ -n "${BASELINE:-}" ] || return 0
  local base_cli
  base_cli="$(realpath "$BASELINE")/corvcli"
  base=(-n "baseline $1" "$base_cli $1 >/dev/null" -n "baseline $1 -o json" "$base_cli -o json $1 >/dev/null")
}

received() { curl -s -K "$1" -w '%{size_download}\n' | awk '{s += $1} END {print s}'; }

for items in ${SIZES:-10000 100000 1000000}; do
  start_server "$items"
  echo "== $items hosts, $(received "$work/curl.conf") bytes of JSON"
  base_runs hosts
  hyperfine --warmup 2 --runs "${RUNS:-10}" \
    -n "curl hosts" "curl -s -K $work/curl.conf" \
    -n hosts "$cli hosts >/dev/null" \
    -n "hosts -o json" "$cli -o json hosts >/dev/null" "${base[@]}"
  for args in "hosts" "-o json hosts"; do
    # shellcheck disable=SC2086
    /usr/bin/time -f "peak RSS of corvcli $args: %M KiB" "$cli" $args >/dev/null
  done
done

start_server 100000
sed 's|/api/v1/hosts|/api/v1/agents|' "$work/curl.conf" >"$work/agents.conf"
echo "== 100000 agents, $(received "$work/agents.conf") bytes of JSON"
base_runs agents
hyperfine --warmup 2 --runs "${RUNS:-10}" \
  -n "curl agents" "curl -s -K $work/agents.conf" \
  -n agents "$cli agents >/dev/null" \
  -n "agents -o json" "$cli -o json agents >/dev/null" "${base[@]}"
