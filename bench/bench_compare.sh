#!/usr/bin/env bash
# `corvcli telegraf-parse` beside node's WASI preview 1 running the same
# stand-in parser module on the same request: 3,000 lines of line protocol
# in 10 samples. The catalog answers 304 and the compiled-module cache is
# warm, so corvcli pays for its start, the files, the request and the
# reply; node compiles the module every time.
# Needs a build with benchmarks (./build.sh --bench), which makes the
# stand-in parser of bench/wasm.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
work="$(mktemp -d)"
module="$build_dir/bench/telegraf-standin.wasm"
"$build_dir/bench/module-server" "$module" >"$work/url" &
server=$!
trap 'kill "$server"; rm -rf "$work"' EXIT
while [ ! -s "$work/url" ]; do sleep 0.1; done

export HOME="$work" CORVCLI_SERVER="$(cat "$work/url")" CORVCLI_TOKEN=cvk_bench
export CORVCLI_JS_MODULE="$PWD/$build_dir/corvcli-js.so"

# One request for node; its config and samples as files for corvcli, which
# builds the same request from them.
python3 bench/wasm/make_request.py "$work/request.json" 3000
python3 - "$work" <<'PY'
import base64, json, pathlib, sys
work = pathlib.Path(sys.argv[1])
request = json.loads((work / "request.json").read_text())
(work / "parser.toml").write_text(request["config_toml"])
for sample in request["samples"]:
    (work / sample["name"]).write_bytes(base64.b64decode(sample["data_b64"]))
PY
samples=$(cd "$work" && ls sample-*.lp | sort -V | tr '\n' ' ')
cli="$PWD/$build_dir/corvcli"
run="cd $work && $cli telegraf-parse --version 1.30.0 --parser influx --config parser.toml --time 2024-05-01T10:00:00Z $samples"
# The first run fills the module cache and the compiled-module cache.
bash -c "$run" | tail -n 1

hyperfine --warmup 3 --runs "${RUNS:-30}" \
  -n "corvcli telegraf-parse" "$run >/dev/null" \
  -n "node node:wasi" "node bench/wasm/node_run.mjs $module $work/request.json >/dev/null"
