#!/usr/bin/env bash
# The line diff and the three-way merge beside GNU diff and git merge-file on
# ~1 MiB spec texts with 0.2%, 2% and 10% of lines edited, and the diff of two
# unrelated texts beside `diff --minimal` (ours is always minimal), and
# `corvcli diff` in a working copy holding one such file beside `diff -u` of
# its base and working file. Prints hyperfine's tables and the peak memory of
# each run.
# Needs a build with benchmarks: ./build.sh --bench
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="${BUILD_DIR:-build}"
tool="$(realpath "$build_dir/bench/diff-tool")"
corvcli="$(realpath "$build_dir/corvcli")"
inputs="$(mktemp -d)"
trap 'rm -rf "$inputs"' EXIT
python3 bench/diff_corpus.py "$inputs"
cd "$inputs"

peak() { /usr/bin/time -f '%M KiB' "$@" >/dev/null 2>"$inputs/time" || true; tail -1 "$inputs/time"; }

for d in 0.2 2 10; do
  hyperfine -N -i --warmup 2 --runs 10 \
    "$tool unified base.toml ours-$d.toml" "diff -u base.toml ours-$d.toml"
  hyperfine -N -i --warmup 2 --runs 10 \
    "$tool merge ours-$d.toml base.toml theirs-$d.toml" "git merge-file -p ours-$d.toml base.toml theirs-$d.toml"
  echo "peak memory at $d%: unified $(peak "$tool" unified base.toml "ours-$d.toml"), merge $(peak "$tool" merge "ours-$d.toml" base.toml "theirs-$d.toml")"
done
hyperfine -N -i --warmup 1 --runs 5 \
  "$tool unified base.toml unrelated.toml" "diff --minimal -u base.toml unrelated.toml"
echo "peak memory, unrelated: $(peak "$tool" unified base.toml unrelated.toml)"

# A working copy whose one layer is the base text, edited.
for d in 0.2 2 10; do
  wc="$inputs/wc-$d"
  mkdir -p "$wc/.corvane/base/layers" "$wc/layers"
  printf '{\n  "revision": 1\n}\n' >"$wc/.corvane/base.json"
  cp base.toml "$wc/.corvane/base/layers/big.toml"
  cp "ours-$d.toml" "$wc/layers/big.toml"
  (cd "$wc" && hyperfine -N -i --warmup 2 --runs 20 \
    "$corvcli diff" "diff -u .corvane/base/layers/big.toml layers/big.toml")
done
