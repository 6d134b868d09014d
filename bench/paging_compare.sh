#!/usr/bin/env bash
# `hosts` and `agents` over 100,000 items in 100 pages of 1,000, table and
# JSON, each beside curl fetching the same 100 pages in sequence on one
# connection; then the peak RSS of each run next to the JSON bytes received.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
work="$(mktemp -d)"
"$build_dir/bench/paging-server" --write-urls="$work/curl.conf" >"$work/url" &
server=$!
trap 'kill "$server"; rm -rf "$work"' EXIT
while [ ! -s "$work/url" ]; do sleep 0.1; done
url="$(cat "$work/url")"

export HOME="$work" CORVCLI_SERVER="$url" CORVCLI_TOKEN=cvk_bench
cli="$build_dir/corvcli"
sed 's|/api/v1/hosts|/api/v1/agents|' "$work/curl.conf" >"$work/agents.conf"
hyperfine --warmup 2 --runs "${RUNS:-10}" \
  -n "curl hosts" "curl -s -K $work/curl.conf" \
  -n hosts "$cli hosts >/dev/null" \
  -n "hosts -o json" "$cli -o json hosts >/dev/null" \
  -n "curl agents" "curl -s -K $work/agents.conf" \
  -n agents "$cli agents >/dev/null" \
  -n "agents -o json" "$cli -o json agents >/dev/null"

received() { curl -s -K "$1" -w '%{size_download}\n' | awk '{s += $1} END {print s}'; }
echo "JSON received: hosts $(received "$work/curl.conf") bytes, agents $(received "$work/agents.conf") bytes"
for args in "hosts" "-o json hosts" "agents" "-o json agents"; do
  # shellcheck disable=SC2086
  /usr/bin/time -f "peak RSS of corvcli $args: %M KiB" "$cli" $args >/dev/null
done
