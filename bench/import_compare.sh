#!/usr/bin/env bash
# `corvcli import hiera` (three levels, 2,000 node files) and `corvcli import
# filebeat` (400 inputs in inputs.d: the most whose layer stays under the
# check's 10,000 keys, so the layer written passes the check) as whole commands, each in one hyperfine
# call beside python3-yaml's C loader loading the same files as a whole
# process (bench/yaml_load.py, one round), so that a loaded machine slows both
# alike (bench/README.md, "Whole imports"). Every run imports into a working
# copy emptied of the layers before it (--prepare).
# Needs a build with benchmarks: ./build.sh --bench
#   RUNS (default 20), ROUNDS hyperfine calls per import (default 1),
#   BASELINE=DIR adds DIR/corvcli to each call, for a before and after.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir="$(realpath "${BUILD_DIR:-build}")"
runs="${RUNS:-20}"
rounds="${ROUNDS:-1}"
loader="$(realpath bench/yaml_load.py)"
# Debian's interpreter, whose python3-yaml wraps libyaml (build.sh --bench).
python=/usr/bin/python3
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
"$build_dir/bench/import-tree-write" hiera "$work/hiera"
"$build_dir/bench/import-tree-write" beats "$work/beats" 80
export HOME="$work"

compare() {  # label, import words, input, tree the loader reads
  local label="$1" words="$2" input="$3" tree="$4"
  local wc="$work/wc-$label"
  mkdir -p "$wc/.corvane"
  printf '{\n  "revision": 1\n}\n' >"$wc/.corvane/base.json"
  local -a commands=(-n cloader "$python $loader $tree 1" -n corvcli "$build_dir/corvcli import $words $input")
  if [ -n "${BASELINE:-}" ]; then
    commands+=(-n baseline "$(realpath "$BASELINE")/corvcli import $words $input")
  fi
  echo "== $label"
  for _ in $(seq "$rounds"); do
    (cd "$wc" && hyperfine -N --warmup 2 --runs "$runs" --output=null \
      --prepare "rm -rf $wc/layers $wc/secrets $wc/routes" "${commands[@]}")
  done
}

compare hiera hiera "$work/hiera" "$work/hiera"
compare filebeat filebeat "$work/beats/filebeat.yml" "$work/beats"
