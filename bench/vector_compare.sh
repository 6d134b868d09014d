#!/usr/bin/env bash
# The Vector import beside Python's readers on the same 1,000-component
# configuration: the in-process conversion (Google Benchmark) against
# tomllib's parse of the TOML and PyYAML's C loader on the YAML.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT

"$build_dir/bench/vector-bench" --write-inputs="$inputs"
"$build_dir/bench/vector-bench" --benchmark_filter='Vector'

python3 - "$inputs" <<'PY'
import sys, time, timeit, tomllib, yaml
d = sys.argv[1]
toml_text = open(f"{d}/vector-1000.toml", encoding="utf-8").read()
yaml_text = open(f"{d}/vector-1000.yaml", encoding="utf-8").read()
# CPU time, as the benchmark's CPU column, so that a busy machine skews neither.
def best(fn, n=20):
    return min(timeit.repeat(fn, number=1, repeat=n, timer=time.process_time)) * 1000
print(f"python3 tomllib.loads:         {best(lambda: tomllib.loads(toml_text)):7.2f} ms CPU (best of 20)")
print(f"python3 yaml.load(CLoader):    {best(lambda: yaml.load(yaml_text, Loader=yaml.CLoader)):7.2f} ms CPU (best of 20)")
PY
