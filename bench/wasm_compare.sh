#!/usr/bin/env bash
# The WebAssembly host beside node's WASI preview 1, whole processes: the
# stand-in Telegraf parser runs once on a 3,000-line request (about 470 KB),
# with an empty compiled-module cache (cold) and with its file in place
# (warm). Node compiles every time.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export CORVCLI_JS_MODULE="$PWD/$build_dir/corvcli-js.so"
run="$build_dir/bench/wasm-run"
module="$build_dir/bench/telegraf-standin.wasm"
request="$work/request.json"

python3 bench/wasm/make_request.py "$request" 3000
# Both answer the same, or the timing means nothing.
cmp <("$run" "$module" "$request") <(node bench/wasm/node_run.mjs "$module" "$request")

hyperfine -N --warmup 3 --runs "${RUNS:-30}" \
  --prepare "rm -rf $work/cold" -n "host, cold cache" "$run $module $request $work/cold" \
  --prepare "true" -n "host, warm cache" "$run $module $request $work/warm" \
  --prepare "true" -n "node node:wasi" "node bench/wasm/node_run.mjs $module $request"
