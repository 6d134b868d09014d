#!/usr/bin/env bash
# The whole spec check of 5,000 noisy spec files, and `status` over the same
# working copy and its base tree, beside toml++ alone parsing the working
# files (bench/README.md, "The whole spec check"). Prints hyperfine's tables;
# ROUNDS hyperfine calls of RUNS runs each, so the three commands alternate.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${BUILD_DIR:-build}")"
runs="${RUNS:-10}"
rounds="${ROUNDS:-3}"
count="${COUNT:-5000}"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build_dir/bench/spec-tree-write" "$work/wc" "$count"
cd "$work/wc"
export HOME="$work"
for _ in $(seq "$rounds"); do
  hyperfine -N --warmup 2 --runs "$runs" \
    "$build_dir/bench/toml-parse ." \
    "$build_dir/bench/spec-check ." \
    "$build_dir/corvcli status"
done
